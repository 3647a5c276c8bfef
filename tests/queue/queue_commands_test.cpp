// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/queue_commands.h"

#include <csignal>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/download_list.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/recording_views.h"
#include "engine/worker_launcher.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

using namespace std::chrono_literals;

// An Engine over real rows and a registry of real child processes standing in for
// workers (each a "sleep" that a SIGINT ends).
class QueueCommandsTest : public ::testing::Test {
 protected:
  // Some tests leave workers running on purpose, so the remaining ones are stopped here, while the
  // registry and the other members still exist.
  ~QueueCommandsTest() override { m_workers.stopAll(200ms); }

  // Returns the pid, or 0 if the process could not be started. The pid is read before the child is
  // moved into the registry, which owns it from then on. EXPECT is used because ASSERT cannot
  // leave a function that returns a value.
  std::int32_t startWorker() {
    auto child = spawnProcess("/bin/sleep", {"sleep", "30"});
    EXPECT_TRUE(child.ok());
    if (!child.ok()) return 0;
    const std::int32_t pid = child.value().pid();
    m_workers.add(std::move(child.value()));
    return pid;
  }

  RowId addRunning(std::int32_t pid, RowId parent = noRow, std::int32_t segMode = segModePlain) {
    auto entry = std::make_unique<DownloadEntry>();
    entry->nodeName = "http://127.0.0.1/file.zip";
    entry->urlText = entry->nodeName;
    entry->running = 1;
    entry->state = stateWorking;
    entry->logText = "Pullvex calls Wget demon";
    entry->workerTask = pid;
    entry->segMode = segMode;
    // The engine's count is raised by hand, since no launcher runs here. It goes up even with a
    // pid of 0, which tests use for a row that needs no real process.
    ++m_engine.runningWorkers;
    return m_list.insertRow(std::move(entry), parent);
  }

  // A split download whose segments each run a worker; the parent's own worker too.
  RowId addSplit(int segments, std::vector<std::int32_t>& pids) {
    auto parent = std::make_unique<DownloadEntry>();
    parent->segmented = 1;
    parent->segMode = segModeSplit;
    parent->segCount = segments;
    parent->running = 1;
    parent->state = stateWorking;
    parent->workerTask = startWorker();
    // The parent's pid goes in first, so pids[0] is the parent and pids[i + 1] is the worker of
    // segment i. The tests below rely on this shift.
    pids.push_back(parent->workerTask);
    // The reference stays usable after the move below, because moving a unique_ptr hands over the
    // pointer and leaves the entry where it is.
    SegmentTables& tables = parent->ensureSegmentTables();
    const RowId row = m_list.insertRow(std::move(parent));
    // The whole split counts as one running download, although it has one process for the parent
    // and one for each segment.
    ++m_engine.runningWorkers;
    for (int i = 0; i < segments; ++i) {
      const std::int32_t pid = startWorker();
      pids.push_back(pid);
      tables.segWorkerTask[static_cast<std::size_t>(i)] = pid;
      tables.segRunning[static_cast<std::size_t>(i)] = 1;
      auto segment = std::make_unique<DownloadEntry>();
      segment->segMode = segModeSegment;
      segment->segIndex = i;
      segment->running = 1;
      segment->workerTask = pid;
      m_list.insertRow(std::move(segment), row);
    }
    return row;
  }

  // The signal that ended each reaped worker, by pid.
  std::map<std::int32_t, int> endedWorkers(std::size_t expected) {
    // Workers may end in different polls, so the results are gathered across them. After five
    // seconds the map is returned as it is, and a missing worker shows up in the caller's
    // comparison.
    std::map<std::int32_t, int> ended;
    (void)test::waitUntil(
      [&] {
        for (const auto& e : m_workers.reapEnded()) ended[e.pid] = e.status.signalNumber;
        return ended.size() >= expected;
      },
      5000ms);
    return ended;
  }

  DownloadList m_list;
  MessageTable m_messages;
  ProgramSettings m_settings;
  ProfileNameTable m_profiles;
  test::RecordingMainWindow m_window;
  test::RecordingSegmentWarning m_warning;
  test::RecordingUrlDialog m_dialog;
  test::RecordingErrors m_errors;
  test::FakeClock m_clock;
  WorkerRegistry m_workers;
  // Declared last because its initialiser uses the members above. The worker registry is not among
  // the arguments and is attached in SetUp.
  Engine m_engine{m_list, m_messages, m_settings, m_profiles, m_window, m_warning, m_dialog, m_errors, m_clock};

  void SetUp() override { m_engine.workers = &m_workers; }
};

TEST_F(QueueCommandsTest, StopSignalsThePlainDownloadAndMarksItStopped) {
  const std::int32_t pid = startWorker();
  const RowId row = addRunning(pid);
  m_list.setActiveRow(row);
  stopSelected(m_engine);

  // The signal number proves that the worker was interrupted by SIGINT and did not simply reach
  // the end of its sleep.
  EXPECT_EQ(endedWorkers(1), (std::map<std::int32_t, int>{{pid, SIGINT}}));
  const DownloadEntry& e = *m_list.entry(row);
  EXPECT_EQ(e.running, 0);
  EXPECT_EQ(e.state, stateWaiting);
  EXPECT_EQ(e.infoText, "Download process stopped");
  // The stop message is added to the row's log on a new line; the earlier text must be kept.
  EXPECT_EQ(e.logText, "Pullvex calls Wget demon\nDownload process stopped");
  ASSERT_FALSE(m_window.logLines.empty());
  EXPECT_EQ(m_window.logLines.back(), "Download process stopped");
  EXPECT_EQ(m_window.scrollsToEnd, 1);
  EXPECT_EQ(m_window.openPanelChanges, 0);
  EXPECT_EQ(m_engine.runningWorkers, 0);
  EXPECT_EQ(m_warning.shown, 0);
}

TEST_F(QueueCommandsTest, StopOfASegmentedDownloadReachesEverySegmentWorker) {
  std::vector<std::int32_t> pids;
  const RowId parent = addSplit(3, pids);
  m_list.setActiveRow(parent);
  stopSelected(m_engine);

  const auto ended = endedWorkers(4);
  // Asserted first, since ended.at would throw for a pid that is missing. Four means the parent's
  // worker and those of its three segments.
  ASSERT_EQ(ended.size(), 4u);
  for (const std::int32_t pid : pids) EXPECT_EQ(ended.at(pid), SIGINT) << pid;
  EXPECT_EQ(m_list.childCount(parent), 3);
  EXPECT_EQ(m_warning.shown, 0);
}

TEST_F(QueueCommandsTest, StopOfOneSegmentWarnsAndLeavesTheOthersRunning) {
  std::vector<std::int32_t> pids;
  const RowId parent = addSplit(3, pids);
  // Child 1 is the second segment, whose worker is pids[2] because pids[0] belongs to the parent.
  m_list.setActiveRow(m_list.childAt(parent, 1));
  stopSelected(m_engine);

  EXPECT_EQ(m_warning.shown, 1);
  EXPECT_EQ(endedWorkers(1), (std::map<std::int32_t, int>{{pids[2], SIGINT}}));
  for (const std::int32_t pid : {pids[0], pids[1], pids[3]}) EXPECT_TRUE(m_workers.contains(pid));
  // Stopping a single segment leaves its running mark in the parent's table set.
  EXPECT_EQ(m_list.entry(parent)->segTables->segRunning[1], 1);
}

TEST_F(QueueCommandsTest, StopDoesNothingForEndedIdleOrNoRow) {
  const std::int32_t pid = startWorker();
  const RowId finished = addRunning(pid);
  // This row still has running at 1, so it shows that finished alone is enough to make the command
  // do nothing. The other row has running at 0 and covers the idle case.
  m_list.entry(finished)->finished = 1;
  const RowId waiting = addRunning(pid);
  m_list.entry(waiting)->running = 0;
  const int count = m_engine.runningWorkers;

  stopSelected(m_engine);  // nothing selected
  for (const RowId row : {finished, waiting}) {
    m_list.setActiveRow(row);
    stopSelected(m_engine);
  }
  EXPECT_TRUE(m_workers.contains(pid));
  EXPECT_EQ(m_engine.runningWorkers, count);
  EXPECT_TRUE(m_window.logLines.empty());
  EXPECT_EQ(m_list.entry(waiting)->infoText, "");
}

TEST_F(QueueCommandsTest, DeleteOfAFinishedDownloadSendsNothingAndClearsThePanel) {
  const std::int32_t pid = startWorker();
  const RowId row = addRunning(pid);
  // The row keeps running at 1 and the pid of a live process. Deleting it must go by finished, and
  // so neither signal that process nor lower the count.
  m_list.entry(row)->finished = 1;
  m_window.logLines = {"old line"};
  m_window.gaugeValue = 70;
  m_list.setActiveRow(row);
  const int count = m_engine.runningWorkers;
  deleteSelected(m_engine);

  EXPECT_FALSE(m_list.contains(row));
  EXPECT_TRUE(m_workers.contains(pid));
  EXPECT_EQ(m_engine.runningWorkers, count);
  EXPECT_TRUE(m_window.logLines.empty());
  // Cleared texts are a single blank and not an empty string, while the log is really emptied and
  // the gauge goes back to 0.
  EXPECT_EQ(m_window.gaugeText, " ");
  EXPECT_EQ(m_window.speedText, " ");
  EXPECT_EQ(m_window.fileName, " ");
  EXPECT_EQ(m_window.gaugeValue, 0);
}

TEST_F(QueueCommandsTest, DeleteOfARunningParentStopsItAndTakesItsSegments) {
  std::vector<std::int32_t> pids;
  const RowId parent = addSplit(2, pids);
  // A second download without a process, there to show that deletion removes only the chosen
  // parent. It also brings the count to 2, which must fall to 1.
  const RowId other = addRunning(0);
  m_list.setActiveRow(parent);
  deleteSelected(m_engine);

  // Three workers have to end: the parent's and those of its two segments.
  EXPECT_EQ(endedWorkers(3).size(), 3u);
  EXPECT_FALSE(m_list.contains(parent));
  EXPECT_EQ(m_list.rowCount(), 1);
  EXPECT_TRUE(m_list.contains(other));
  EXPECT_EQ(m_engine.runningWorkers, 1);
}

TEST_F(QueueCommandsTest, DeleteOfARunningSegmentWarnsAndKeepsTheParentWaiting) {
  std::vector<std::int32_t> pids;
  const RowId parent = addSplit(2, pids);
  const RowId segment = m_list.childAt(parent, 0);
  m_list.setActiveRow(segment);
  deleteSelected(m_engine);

  EXPECT_EQ(m_warning.shown, 1);
  EXPECT_FALSE(m_list.contains(segment));
  EXPECT_EQ(m_list.childCount(parent), 1);
  // The row of the segment is gone, but its slot in the parent's table still says running. Row and
  // table are separate, and deleting the one does not tidy the other.
  EXPECT_EQ(m_list.entry(parent)->segTables->segRunning[0], 1);
  EXPECT_EQ(endedWorkers(1), (std::map<std::int32_t, int>{{pids[1], SIGINT}}));
}

TEST_F(QueueCommandsTest, CloneAndEditFillTheDialogWithTheFullUrl) {
  ASSERT_TRUE(m_profiles.append("Default"));
  ASSERT_TRUE(m_profiles.append("Fast"));
  auto entry = std::make_unique<DownloadEntry>();
  entry->nodeName = "http://example.org/" + std::string(70, 'a') + "/file.iso";
  // The row shows a shortened text, while nodeName keeps the whole URL of 98 characters. The
  // dialog must be filled from nodeName, or an edit would lose part of the address.
  entry->urlText = cutLongText(entry->nodeName);
  // With no name stored, the dialog's profile name has to be looked up by index, and 1 leads to
  // "Fast".
  entry->profileIndex = 1;  // loaded from the URL list: no profile name
  entry->useInputFile = 1;
  entry->inputFile = "/home/me/urls.txt";
  entry->ftpAuth = 1;
  entry->ftpUser = "anon";
  entry->ftpPassword = "pw";
  entry->httpAuth = 1;
  entry->httpUser = "me";
  entry->httpPassword = "secret";
  entry->priority = -3;
  entry->saveDir = "/home/me/dl";
  // Copied now because the entry is moved into the list on the next line.
  const std::string url = entry->nodeName;
  const RowId row = m_list.insertRow(std::move(entry));

  cloneOrEdit(m_engine, true);  // nothing selected
  EXPECT_TRUE(m_dialog.opened.empty());

  m_list.setActiveRow(row);
  // The flag chooses between edit and clone, and reaches the dialog as editMode 1 or 0. Both calls
  // fill in the same row, which stays in the list.
  cloneOrEdit(m_engine, true);
  cloneOrEdit(m_engine, false);
  ASSERT_EQ(m_dialog.opened.size(), 2u);
  const DialogFill& edit = m_dialog.opened[0];
  EXPECT_EQ(edit.url, url);
  EXPECT_EQ(edit.profileName, "Fast");
  EXPECT_EQ(edit.useInputFile, 1);
  EXPECT_EQ(edit.inputFile, "/home/me/urls.txt");
  EXPECT_EQ(edit.ftpUser, "anon");
  EXPECT_EQ(edit.ftpPassword, "pw");
  EXPECT_EQ(edit.httpUser, "me");
  EXPECT_EQ(edit.httpPassword, "secret");
  EXPECT_EQ(edit.priority, -3);
  EXPECT_EQ(edit.saveDir, "/home/me/dl");
  EXPECT_EQ(edit.editMode, 1);
  EXPECT_EQ(edit.editedRow, row);
  EXPECT_EQ(m_dialog.opened[1].editMode, 0);
  EXPECT_TRUE(m_list.contains(row));  // the dialog, not the command, replaces the row
}

}  // namespace
}  // namespace pullvex
