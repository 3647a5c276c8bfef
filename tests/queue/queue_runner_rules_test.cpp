// SPDX-License-Identifier: GPL-3.0-or-later
// Which rows the queue starts, and what it counts, with a starter that only marks the
// row running: the rules without processes.
#include "queue/queue_runner.h"

#include <gtest/gtest.h>

#include "core/download_entry.h"
#include "engine/recording_engine.h"

namespace pullvex {
namespace {

class MarkingStarter final : public QueueStarter {
 public:
  explicit MarkingStarter(DownloadList& list) : m_list(list) {}
  void startRow(RowId row) override {
    started.push_back(row);
    DownloadEntry* entry = m_list.entry(row);
    entry->running = 1;
    entry->state = stateWorking;
  }
  std::vector<RowId> started;

 private:
  DownloadList& m_list;
};

class QueueRulesTest : public ::testing::Test, public test::RecordingEngine {
 protected:
  RowId add(const char* info, std::int32_t state = stateWaiting, std::int32_t finished = 0, std::int32_t running = 0) {
    auto entry = std::make_unique<DownloadEntry>();
    entry->nodeName = "http://127.0.0.1/f";
    entry->commandLine = "\"wget\" \"http://127.0.0.1/f\"";
    entry->infoText = info;
    entry->state = state;
    entry->finished = finished;
    entry->running = running;
    return list.insertRow(std::move(entry));
  }

  MarkingStarter starter{list};
  QueueRunner queue{engine, starter};
};

// Stopped, failed and finished rows (of this session or loaded from the file, which
// tells by their Info), a row without a command line and the update check never start;
// a running split download counts as one of N.
TEST_F(QueueRulesTest, OnlyWaitingRowsStartAndASplitDownloadCountsAsOne) {
  const RowId split = add("Saving as: big.iso", stateWorking, 0, 1);
  list.entry(split)->segmented = 1;
  list.entry(split)->segMode = segModeSplit;
  for (int i = 0; i < 4; ++i) {
    auto segment = std::make_unique<DownloadEntry>();
    segment->segMode = segModeSegment;
    segment->running = 1;
    list.insertRow(std::move(segment), split);
  }
  const RowId stopped = add("Download process stopped");
  const RowId failedNow = add("Download failed", stateFailed, 1);
  const RowId loadedFailed = add("Download failed");
  const RowId loadedDone = add("Download successfully finished");
  const RowId loadedSplitDone = add("Segmented download successfully finished");
  const RowId noCommand = add("waiting...");
  list.entry(noCommand)->commandLine.clear();
  const RowId update = add("waiting...");
  list.entry(update)->isUpdateCheck = 1;
  const RowId first = add("waiting...");
  const RowId interrupted = add("Saving as: /tmp/x.bin");  // ran when Pullvex quit
  const RowId third = add("waiting...");

  settings.simultaneousDownloads = 3;
  queue.start();
  EXPECT_EQ(starter.started, (std::vector<RowId>{first, interrupted}));
  EXPECT_EQ(queue.counts().running, 3);
  EXPECT_EQ(queue.counts().left, 4);    // the split download, two started, one waiting
  EXPECT_EQ(queue.counts().total, 10);  // the update check is no row of the queue
  EXPECT_NE(queue.statusText().find("Queue: running, 4 of 10 left"), std::string::npos) << queue.statusText();

  list.entry(first)->running = 0;
  list.entry(first)->finished = 1;
  list.entry(first)->state = stateDone;
  queue.step();
  EXPECT_EQ(starter.started.back(), third);
  for (const RowId never : {stopped, failedNow, loadedFailed, loadedDone, loadedSplitDone, noCommand, update})
    EXPECT_EQ(std::count(starter.started.begin(), starter.started.end(), never), 0);

  queue.stop();
  const RowId later = add("waiting...");
  list.entry(third)->running = 0;
  list.entry(third)->finished = 1;
  queue.step();
  EXPECT_EQ(std::count(starter.started.begin(), starter.started.end(), later), 0) << "a stopped queue starts nothing";
  EXPECT_NE(queue.statusText().find("Queue: stopped"), std::string::npos);
}

TEST_F(QueueRulesTest, TheStoredLimitReadsAsOneToTwenty) {
  for (const auto& [stored, limit] : {std::pair{0, 1}, {-5, 1}, {1, 1}, {7, 7}, {20, 20}, {99, 20}})
    EXPECT_EQ(simultaneousLimit(stored), limit) << stored;
}

}  // namespace
}  // namespace pullvex
