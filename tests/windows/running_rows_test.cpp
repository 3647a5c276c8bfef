// SPDX-License-Identifier: GPL-3.0-or-later
// Edit, Stop and the end of downloads as the user meets them in the windows: no worker
// is left that nothing can stop, stopped segments look stopped, the count of running
// downloads comes back to zero.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QTest>

#include "engine/download_state.h"
#include "engine/worker_launcher.h"
#include "ui/main_window.h"
#include "ui/url_dialog.h"
#include "windows/program_fixture.h"

namespace pullvex::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kAdd = 0, kDelete = 1, kStart = 2, kStop = 3, kEdit = 5;

class RunningRowsTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(writePatternFile(docs() / "big.bin", 4 << 20));
    addProfile("Segmented", segmentedProfile(4));
    startProgram();
  }
  [[nodiscard]] std::int32_t runningCount() const { return m_program->engine()->runningWorkers; }
  void press(int button) { window().toolbarAction(button)->trigger(); }
};

struct RunningCase {
  const char* profile;
  int segments;  // 0: a plain download
};

class EditOfARunningRow : public RunningRowsTest, public ::testing::WithParamInterface<RunningCase> {};

TEST_P(EditOfARunningRow, StopsItsWorkersBeforeTheRowIsReplaced) {
  const RunningCase c = GetParam();
  const RowId row = addThroughDialog(nginx().url("/slow/big.bin"), c.profile);
  ASSERT_NE(row, noRow);
  if (c.segments > 0) {
    ASSERT_TRUE(runningWithSegments(row, c.segments));
  } else {
    ASSERT_TRUE(waitFor([&] { return entry(row).doneBytes > 0; }));
  }
  EXPECT_EQ(runningCount(), 1);

  select({row});
  press(kEdit);
  UrlDialog* dialog = lastDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->urlField()->text().toStdString(), nginx().url("/slow/big.bin"));
  dialog->submit(false);  // "Add to list"

  ASSERT_EQ(list().childCount(noRow), 1);
  const RowId edited = list().childAt(noRow, 0);
  EXPECT_NE(edited, row);
  EXPECT_EQ(entry(edited).state, stateWaiting);
  EXPECT_TRUE(workersEnded()) << "a worker of the edited row still runs";
  EXPECT_EQ(runningCount(), 0);

  // Started again, the edited row is the only download of that file.
  select({edited});
  press(kStart);
  ASSERT_TRUE(waitFor([&] { return entry(edited).running == 1; }));
  EXPECT_EQ(m_program->launcher()->registry().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(PlainAndSegmented, EditOfARunningRow,
                         ::testing::Values(RunningCase{"Default", 0}, RunningCase{"Segmented", 4}),
                         [](const auto& info) { return std::string(info.param.profile); });

TEST_F(RunningRowsTest, StoppedSegmentsShowTheStoppedStateAndStartFetchesTheRest) {
  const RowId row = addThroughDialog(nginx().url("/slow/big.bin"), "Segmented");
  ASSERT_TRUE(runningWithSegments(row, 4));
  // While its segments run, the parent says so, with its share done and its time left.
  EXPECT_TRUE(waitFor([&] {
    const DownloadEntry& parent = entry(row);
    return parent.infoText == "Downloading..." && parent.doneText.find("%)") != std::string::npos &&
           parent.timeText.find("sec") != std::string::npos;
  }))
    << entry(row).infoText << " | " << entry(row).doneText << " | " << entry(row).timeText;
  select({row});
  press(kStop);
  ASSERT_TRUE(workersEnded());
  QTest::qWait(200);  // any late report of the stopped workers

  const std::string stopped = "Download process stopped";
  EXPECT_EQ(entry(row).state, stateWaiting);
  EXPECT_EQ(entry(row).infoText, stopped);
  for (const RowId segment : list().children(row)) {
    const DownloadEntry& e = entry(segment);
    EXPECT_EQ(e.state, stateWaiting) << e.logText;
    EXPECT_EQ(e.running, 0);
    EXPECT_EQ(e.infoText, stopped);
    EXPECT_EQ(e.speedText, "--");
    EXPECT_EQ(e.timeText, "--");
  }
  EXPECT_EQ(entry(row).speedText, "--");
  EXPECT_EQ(runningCount(), 0);

  select({row});
  press(kStart);
  EXPECT_TRUE(waitFor([&] { return entry(row).state == stateDone; }, 60s)) << entry(row).logText;
  EXPECT_EQ(sha256OfFile(saveDir() / "big.bin"), sha256OfPattern(0, 4 << 20));
  EXPECT_EQ(runningCount(), 0);
}

// The running-download count after each way a download ends.
TEST_F(RunningRowsTest, EveryEndOfADownloadCountsItOut) {
  ASSERT_TRUE(writePatternFile(docs() / "small.bin", 200000));
  const RowId done = addThroughDialog(nginx().url("/small.bin"));
  const RowId failed = addThroughDialog(nginx().url("/status/404"));
  const RowId joined = addThroughDialog(nginx().url("/small.bin"), "Segmented");
  ASSERT_TRUE(
    waitFor([&] { return entry(done).finished == 1 && entry(failed).finished == 1 && entry(joined).finished == 1; }));
  EXPECT_EQ(entry(done).state, stateDone);
  EXPECT_EQ(entry(failed).state, stateFailed);
  EXPECT_EQ(entry(joined).state, stateDone) << entry(joined).logText;
  EXPECT_EQ(runningCount(), 0);

  const RowId stopped = addThroughDialog(nginx().url("/slow/big.bin"));
  const RowId deleted = addThroughDialog(nginx().url("/slow/big.bin"), "Segmented");
  ASSERT_TRUE(runningWithSegments(deleted, 4));
  EXPECT_EQ(runningCount(), 2);
  select({stopped});
  press(kStop);
  EXPECT_EQ(runningCount(), 1);
  select({deleted});
  m_program->settings().askBeforeDelete = 0;  // the question about its blocks: tests/windows/own_file_test.cpp
  press(kDelete);
  EXPECT_EQ(runningCount(), 0);
  EXPECT_TRUE(workersEnded());
  EXPECT_EQ(runningCount(), 0);
}

}  // namespace
}  // namespace pullvex::test
