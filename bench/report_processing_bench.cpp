// SPDX-License-Identifier: GPL-3.0-or-later
// processWorkerReport on the mix that a busy queue produces: many queued rows, a few
// of them running, and one download split into 999 segments, all reporting progress
// with now and then a burst of log lines. Prints reports per second and the cost of
// one report; the row count varies so that a growing cost would show.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/engine_views.h"
#include "engine/recording_views.h"
#include "engine/report_processing.h"
#include "platform/worker_messages.h"
#include "support/silent_views.h"

namespace pullvex {
namespace {

// A window that costs what a real one costs the engine: nothing kept; its 20 lines
// always show the end of the log.
class NullMainWindow final : public test::SilentViews {
 public:
  NullMainWindow() : test::SilentViews(test::SilentLogList{.visibleLines = 20, .followsLastLine = true}) {}
};

class NoHooks : public EngineHooks {
 public:
  void planSegments(Engine&, DownloadEntry&, std::string_view) override {}
  void completeSegment(Engine&, DownloadEntry&, DownloadEntry&) override {}
  void runUserCommand(const std::string&, const FinishedDownload&) override {}
};

constexpr std::int32_t kSplitId = 100000;
constexpr int kSegments = 999;
constexpr int kMaxRunning = 64;  // downloads with a worker, spread over the queue

// The download id of running download i (0 <= i < runningCount(rows)).
int runningCount(int rows) { return std::min(rows / 4, kMaxRunning); }
std::uint32_t runningId(int rows, int i) {
  return static_cast<std::uint32_t>(1 + static_cast<std::int64_t>(i) * rows / runningCount(rows));
}

struct Queue {
  void resetLogs() {
    list.forEachRow([](RowId, DownloadEntry& entry) {
      entry.logText = "Pullvex calls Wget demon";
      entry.logText.shrink_to_fit();
    });
  }

  DownloadList list;
  MessageTable messages;
  ProgramSettings settings;
  ProfileNameTable profileNames;
  NullMainWindow window;
  test::RecordingSegmentWarning warning;
  test::RecordingUrlDialog dialog;
  test::RecordingErrors errors;
  test::FakeClock clock;
  NoHooks hooks;
  Engine engine{list, messages, settings, profileNames, window, warning, dialog, errors, clock, &hooks};

  explicit Queue(int rows) {
    for (int i = 1; i <= rows; ++i) {
      auto entry = std::make_unique<DownloadEntry>();
      entry->downloadId = i;
      entry->urlText = "http://127.0.0.1:8080/files/archive-" + std::to_string(i) + ".tar.gz";
      entry->logText = "Pullvex calls Wget demon";
      entry->logStarted = 1;
      entry->running = 0;
      const RowId row = list.insertRow(std::move(entry));
      if (i == rows / 2) list.setActiveRow(row);
    }
    auto parent = std::make_unique<DownloadEntry>();
    parent->downloadId = kSplitId;
    parent->segmented = 1;
    parent->segMode = segModeSplit;
    parent->segCount = kSegments;
    parent->totalBytes = std::int64_t{kSegments} * 1048576;
    parent->ensureSegmentTables();
    const RowId parentRow = list.insertRow(std::move(parent));
    for (int i = 0; i < kSegments; ++i) {
      auto segment = std::make_unique<DownloadEntry>();
      segment->downloadId = kSplitId;
      segment->segMode = segModeSegment;
      segment->segIndex = i;
      segment->segFirst = std::int64_t{i} * 1048576 + 1;
      segment->segLast = std::int64_t{i + 1} * 1048576;
      segment->segLength = 1048575;
      segment->logStarted = 1;
      list.insertRow(std::move(segment), parentRow);
    }
  }
};

void addProgress(std::vector<WorkerReport>& out, std::uint32_t id, std::uint32_t segment, std::mt19937& rng) {
  std::uniform_int_distribution<int> percent(0, 100);
  std::uniform_int_distribution<int> bytes(0, 1 << 20);
  const int p = percent(rng);
  out.push_back({315, segment, id, std::to_string(p)});
  out.push_back({316, segment, id, std::to_string(bytes(rng))});
  out.push_back({317, segment, id, std::to_string(p / 10) + "." + std::to_string(p % 10)});
  out.push_back({318, segment, id, p % 3 == 0 ? "M/s" : "K/s"});
  out.push_back({322, segment, id, std::to_string(p % 60)});
  out.push_back({323, segment, id, std::to_string(p % 59)});
}

void addStartBurst(std::vector<WorkerReport>& out, std::uint32_t id, std::uint32_t segment) {
  out.push_back({9, segment, id, "127.0.0.1"});
  out.push_back({10, segment, id, "127.0.0.1"});
  out.push_back({11, segment, id, "8080"});
  out.push_back({12, segment, id, ""});
  out.push_back({57, segment, id, "HTTP"});
  out.push_back({62, segment, id, "206 Partial Content"});
  out.push_back({70, segment, id, "1048576 (1.0M)"});
  out.push_back({71, segment, id, "application/gzip"});
  out.push_back({78, segment, id, "/home/user/Downloads/archive.tar.gz"});
}

// Half the reports come from the 999 segments, half from the running queued rows (one
// in four, at most 64, spread over the queue).
std::vector<WorkerReport> reportMix(int rows) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> anySegment(0, kSegments - 1);
  std::uniform_int_distribution<int> anyRunning(0, runningCount(rows) - 1);
  std::vector<WorkerReport> reports;
  for (int block = 0; reports.size() < 200000; ++block) {
    const bool fromSegment = block % 2 == 0;
    const std::uint32_t id = fromSegment ? kSplitId : runningId(rows, anyRunning(rng));
    const std::uint32_t segment = fromSegment ? static_cast<std::uint32_t>(anySegment(rng)) : 0;
    if (block % 16 == 0) addStartBurst(reports, id, segment);
    addProgress(reports, id, segment, rng);
  }
  // A few reports that belong to nothing: ids of rows that were deleted, unknown kinds.
  for (std::size_t i = 0; i < reports.size(); i += 97) reports[i].downloadId = 999999;
  for (std::size_t i = 50; i < reports.size(); i += 101) reports[i].kind = 84;
  return reports;
}

void BM_ProcessWorkerReport(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Queue queue(rows);
  const std::vector<WorkerReport> reports = reportMix(rows);
  std::size_t next = 0;
  for (auto _ : state) {
    processWorkerReport(queue.engine, reports[next]);
    if (++next == reports.size()) {
      // A real download logs a few dozen lines in its life, not millions: start
      // each pass over the mix with fresh logs.
      state.PauseTiming();
      queue.resetLogs();
      next = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["reports/s"] =
    benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["time/report"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessWorkerReport)->Arg(255)->Arg(4095)->Arg(65535);

// Routing alone: the cost of finding the target must not depend on the row count. Only
// running downloads report, so the reporting rows stay the same few while the queue grows.
void BM_RouteReport(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Queue queue(rows);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> anyRunning(0, runningCount(rows) - 1);
  std::uniform_int_distribution<int> anySegment(0, kSegments - 1);
  std::vector<std::pair<std::int32_t, std::int32_t>> keys;
  for (int i = 0; i < 4096; ++i) {
    const auto id = static_cast<std::int32_t>(runningId(rows, anyRunning(rng)));
    keys.emplace_back(i % 2 ? id : kSplitId, i % 2 ? 0 : anySegment(rng));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const auto [id, segment] = keys[next];
    benchmark::DoNotOptimize(routeReport(queue.engine, id, segment));
    next = (next + 1) & 4095;
  }
  state.counters["time/route"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RouteReport)->Arg(255)->Arg(4095)->Arg(65535);

}  // namespace
}  // namespace pullvex
