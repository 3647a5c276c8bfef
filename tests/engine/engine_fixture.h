// SPDX-License-Identifier: GPL-3.0-or-later
// An Engine over a real download list and message table with recording views and
// hooks, plus helpers to add rows and send reports.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/recording_engine.h"
#include "engine/report_processing.h"
#include "platform/worker_messages.h"

namespace pullvex::test {

// Gives tests an engine whose effects can be inspected. The fixture connects recording hooks, a
// recording completion and a row change counter, then a test adds rows, sends worker reports
// through report() and reads the results from the entries or the recorders. A report names its
// target by download id and segment index, not by RowId, so the ids given to the add helpers must
// match those reported.
class RowChangeCounter : public DownloadListObserver {
 public:
  int changes = 0;
  void rowChanged(RowId) override { ++changes; }
};

class EngineFixture : public ::testing::Test, public RecordingEngine {
 protected:
  EngineFixture() {
    engine.hooks = &hooks;
    engine.completion = &completion;
    list.addObserver(&rowChanges);
  }
  // Members are destroyed before the base class that holds the list, so the counter must be
  // unregistered here or the list would keep a dangling pointer.
  ~EngineFixture() override { list.removeObserver(&rowChanges); }

  // A launched top-level download.
  RowId addDownload(std::int32_t downloadId, std::string url = "http://127.0.0.1/file.zip") {
    auto entry = std::make_unique<DownloadEntry>();
    entry->downloadId = downloadId;
    entry->urlText = url;
    entry->nodeName = url;
    entry->running = 1;
    entry->state = stateWorking;
    entry->logText = "Pullvex calls Wget demon";
    entry->logStarted = 1;
    return list.insertRow(std::move(entry));
  }

  // A segmented download already split into count segments of equal length.
  RowId addSplitDownload(std::int32_t downloadId, int count, std::int64_t total) {
    auto parent = std::make_unique<DownloadEntry>();
    parent->downloadId = downloadId;
    parent->urlText = "http://127.0.0.1/big.iso";
    parent->segmented = 1;
    parent->segMode = segModeSplit;
    parent->segCount = count;
    parent->totalBytes = total;
    parent->running = 1;
    parent->state = stateWorking;
    parent->logStarted = 1;
    parent->logText = "Pullvex calls Wget demon";
    // Fetched before the move below, after which parent must no longer be used.
    SegmentTables& tables = parent->ensureSegmentTables();
    const RowId parentRow = list.insertRow(std::move(parent));
    // count must not be zero. The division rounds down: a total of 1000 in 3 segments gives 333.
    const std::int64_t per = total / count;
    for (int i = 0; i < count; ++i) {
      auto segment = std::make_unique<DownloadEntry>();
      segment->downloadId = downloadId;
      segment->segParentId = downloadId;
      segment->segMode = segModeSegment;
      segment->segIndex = i;
      segment->segFirst = i * per + 1;
      // The last segment ends at total and so takes the remainder: 1 to 333, 334 to 666, 667 to
      // 1000.
      segment->segLast = i == count - 1 ? total : (i + 1) * per;
      segment->segLength = segment->segLast - segment->segFirst;
      segment->running = 1;
      segment->state = stateWorking;
      segment->logStarted = 1;
      segment->logText = "Pullvex calls Wget demon";
      tables.segRunning[i] = 1;
      // Inserted in index order because segmentOf finds a segment by its position under the
      // parent.
      list.insertRow(std::move(segment), parentRow);
    }
    return parentRow;
  }

  void report(std::int32_t kind, std::string text, std::int32_t downloadId = 1, std::uint32_t segmentIndex = 0) {
    // The cast is explicit because braces reject a narrowing conversion from signed to unsigned.
    processWorkerReport(engine,
                        WorkerReport{kind, segmentIndex, static_cast<std::uint32_t>(downloadId), std::move(text)});
  }

  // Neither accessor checks its lookup, so the row or segment must exist.
  DownloadEntry& entryOf(RowId row) { return *list.entry(row); }
  DownloadEntry& segmentOf(RowId parent, int index) { return *list.entry(list.childAt(parent, index)); }

  RecordingHooks hooks;
  RecordingCompletion completion;
  RowChangeCounter rowChanges;
};

}  // namespace pullvex::test
