// SPDX-License-Identifier: GPL-3.0-or-later
// Routing a worker report to its row must cost the same for a list of 10 rows and of
// 100,000: the engine handles more than a million reports a second.
#include <benchmark/benchmark.h>

#include "core/download_list.h"
#include "core/message_table.h"

namespace {

using namespace pullvex;

void fillList(DownloadList& list, const MessageTable& messages, int rows) {
  for (int i = 1; i <= rows; ++i) {
    DownloadEntry templ;
    templ.urlText = "http://127.0.0.1/file" + std::to_string(i);
    templ.downloadId = i;
    // With 10 rows no download is split; with 1,000 rows ten are, and with 100,000 rows a thousand
    // are, which adds 8,000 segment rows below them.
    templ.segmented = (i % 100 == 0) ? 1 : 0;
    const RowId row = list.insertFromTemplate(templ, messages);
    if (templ.segmented != 0) {
      for (int s = 0; s < 8; ++s) {
        DownloadEntry segment;
        // A segment carries its parent's id, so the id alone cannot tell the nine rows apart;
        // segIndex does.
        segment.downloadId = i;
        segment.segIndex = s;
        segment.segMode = segModeSegment;
        list.insertFromTemplate(segment, messages, row);
      }
    }
  }
}

void routeReport(benchmark::State& state) {
  const MessageTable messages;
  DownloadList list;
  const int rows = static_cast<int>(state.range(0));
  fillList(list, messages, rows);
  int32_t id = 1;
  for (auto _ : state) {
    RowId target = list.findByDownloadId(id);
    // Split ids are multiples of 100, so the remainder is 4 for 100 and 0 for 200: it stays within
    // the eight segments made above, and only those two indexes are looked up.
    if (list.entry(target)->segmented != 0) target = list.findSegment(target, id % 8);
    benchmark::DoNotOptimize(list.entry(target));
    // Walks the ids from 1 to rows and wraps without reaching 0: with 10 rows, 9 gives 10 and 10
    // gives 1.
    id = id % rows + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(routeReport)->Arg(10)->Arg(1000)->Arg(100000);

void displayRow(benchmark::State& state) {
  const MessageTable messages;
  DownloadEntry entry;
  entry.urlText = "http://127.0.0.1/a/rather/long/path/to/some/file/that/is/cut/once.tar.gz";
  entry.infoText = "Download successfully finished";
  entry.state = stateDone;
  for (auto _ : state) benchmark::DoNotOptimize(displayEntry(&entry, messages));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(displayRow);

}  // namespace
