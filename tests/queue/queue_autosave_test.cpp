// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/queue_autosave.h"

#include <gtest/gtest.h>

#include "core/download_list.h"
#include "engine/download_state.h"

namespace pullvex {
namespace {

// Each test changes m_list directly, and m_autosave has to notice by itself when saveDue is asked.
// Times are plain millisecond numbers passed in by the test, so nothing waits for a real clock.
class QueueAutosaveTest : public ::testing::Test {
 protected:
  RowId add(std::int32_t segMode = segModePlain, RowId parent = noRow, std::int32_t updateCheck = 0) {
    auto entry = std::make_unique<DownloadEntry>();
    entry->nodeName = "http://127.0.0.1/f";
    entry->segMode = segMode;
    // Only a top-level split row is marked as segmented; a segment under a parent never is,
    // whatever its mode.
    entry->segmented = parent == noRow && segMode == segModeSplit ? 1 : 0;
    entry->isUpdateCheck = updateCheck;
    return m_list.insertRow(std::move(entry), parent);
  }

  DownloadList m_list;
  QueueAutosave m_autosave;
};

// Each change of the queue makes a save due; a change only of the shown texts does not.
TEST_F(QueueAutosaveTest, AddsDeletesAndStateChangesMakeASaveDue) {
  const RowId first = add();
  // Sets the baseline that later calls compare against. Without it the row just added would itself
  // count as unsaved.
  m_autosave.markSaved(m_list, 0);
  EXPECT_FALSE(m_autosave.saveDue(m_list, 10'000));

  m_list.entry(first)->doneText = "12,345";
  m_list.entry(first)->percent = 40;
  EXPECT_FALSE(m_autosave.saveDue(m_list, 10'000)) << "progress alone is no change of the queue";

  using Step = void (*)(DownloadList&, RowId);
  const Step run = [](DownloadList& l, RowId r) { l.entry(r)->running = 1, l.entry(r)->state = stateWorking; };
  const Step nothing = [](DownloadList&, RowId) {};
  struct Change {
    const char* what;
    Step before;
    Step apply;
  };
  const Change changes[] = {
    {"start", nothing, run},
    {"end", run,
     [](DownloadList& l, RowId r) {
       l.entry(r)->running = 0, l.entry(r)->finished = 1, l.entry(r)->state = stateDone;
     }},
    {"stop", run, [](DownloadList& l, RowId r) { l.entry(r)->running = 0, l.entry(r)->state = stateWaiting; }},
    {"delete", nothing, [](DownloadList& l, RowId r) { l.removeRow(r); }},
  };
  std::int64_t now = 10'000;
  for (const Change& change : changes) {
    const RowId row = add();
    // The preparing step comes before markSaved, so for "end" and "stop" the start of the download
    // is already saved and only the applied change can make a save due.
    change.before(m_list, row);
    m_autosave.markSaved(m_list, now);
    change.apply(m_list, row);
    // Exactly 2000 ms after the last save is the earliest moment at which a change may be
    // reported.
    EXPECT_TRUE(m_autosave.saveDue(m_list, now + 2000)) << change.what;
    now += 10'000;
  }
  add();
  EXPECT_TRUE(m_autosave.saveDue(m_list, now)) << "add";
}

TEST_F(QueueAutosaveTest, SegmentsAndTheUpdateCheckAreNoChangeOfTheQueue) {
  const RowId parent = add(segModeSplit);
  m_autosave.markSaved(m_list, 0);
  // Both kinds of row are added after the baseline. The question is asked at 60 seconds, so a
  // false answer cannot come from the two-second limit.
  for (int i = 0; i < 999; ++i) add(segModeSegment, parent);
  add(segModePlain, noRow, 1);
  EXPECT_FALSE(m_autosave.saveDue(m_list, 60'000));
}

TEST_F(QueueAutosaveTest, SavesComeAtMostOnceEveryTwoSecondsAlsoAfterAFailure) {
  m_autosave.markSaved(m_list, 5000);
  add();
  // At 6999 only 1999 ms have passed since the save at 5000; at 7000 the limit is reached.
  EXPECT_FALSE(m_autosave.saveDue(m_list, 6999));
  EXPECT_TRUE(m_autosave.saveDue(m_list, 7000));
  m_autosave.markAttempt(7000);  // the save failed: the change is still unsaved
  EXPECT_FALSE(m_autosave.saveDue(m_list, 8999));
  EXPECT_TRUE(m_autosave.saveDue(m_list, 9000));
  // Unlike markAttempt, this also takes over the present queue as saved, so no amount of later
  // time makes a save due.
  m_autosave.markSaved(m_list, 9000);
  EXPECT_FALSE(m_autosave.saveDue(m_list, 60'000));
}

}  // namespace
}  // namespace pullvex
