// SPDX-License-Identifier: GPL-3.0-or-later
// Why a download failed, where the user looks first: the row's Info text and its
// tooltip say it, and the desktop is told once, when no retry of the queue is left.
#include <gtest/gtest.h>

#include <QTest>
#include <QTextDocumentFragment>

#include "automation/download_end_watch.h"
#include "profiles/profile_file.h"
#include "ui/download_list_model.h"
#include "ui/main_window.h"
#include "windows/program_fixture.h"

namespace pullvex::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Where { nginx, ftpWrongPassword, nobody };

class FailureReasonsTest : public ProgramFixture {
 protected:
  void SetUp() override {
    DownloadProfile once;
    once.setText(ProfileProperty::Retries, "1");
    addProfile("Once", once);
    ASSERT_TRUE(writePatternFile(docs() / "f.bin", 1000));
    ASSERT_TRUE(m_ftp.start());
  }
  [[nodiscard]] QString cell(RowId row, Column column, int role) const {
    return window().listModel()->indexOfRow(row, static_cast<int>(column)).data(role).toString();
  }
  // A port on which nothing listens.
  static std::string refusedUrl() { return "http://127.0.0.1:1/f.bin"; }
  std::string urlOf(Where where, const std::string& path) {
    switch (where) {
      case Where::nginx:
        return nginx().url(path);
      case Where::ftpWrongPassword:
        return "ftp://user:wrong@127.0.0.1:" + std::to_string(m_ftp.port()) + path;
      case Where::nobody:
        break;
    }
    return refusedUrl();
  }

  FtpServer m_ftp{docs()};
};

struct ReasonCase {
  const char* name;
  Where where;
  const char* path;
  const char* info;
  const char* logLine;  // a line of the log that says the same
};

class FailureReason : public FailureReasonsTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(FailureReason, IsTheInfoTextAfterDownloadFailedAndItsTooltip) {
  const ReasonCase c = GetParam();
  startProgram();
  const RowId row = addThroughDialog(urlOf(c.where, c.path), "Once");
  ASSERT_NE(row, noRow);
  ASSERT_TRUE(waitFor([&] { return entry(row).finished == 1; }, 30s));
  EXPECT_EQ(entry(row).state, stateFailed);
  EXPECT_EQ(entry(row).infoText, "Download failed");  // as the queue file keeps it
  QTest::qWait(20);
  EXPECT_EQ(cell(row, Column::info, Qt::DisplayRole).toStdString(), c.info) << entry(row).logText;
  EXPECT_EQ(QTextDocumentFragment::fromHtml(cell(row, Column::info, Qt::ToolTipRole)).toPlainText().toStdString(),
            c.info);
  EXPECT_NE(entry(row).logText.find(c.logLine), std::string::npos) << entry(row).logText;

  // Started again, the row no longer gives the old reason while it runs.
  select({row});
  window().toolbarAction(2)->trigger();  // "Start"
  EXPECT_TRUE(entry(row).failReason.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureReason,
                         ::testing::Values(ReasonCase{"NotFound", Where::nginx, "/missing.bin",
                                                      "Download failed: 404 Not Found", "404 Not Found"},
                                           ReasonCase{"WrongFtpPassword", Where::ftpWrongPassword, "/f.bin",
                                                      "Download failed: Login incorrect", "Login incorrect"},
                                           ReasonCase{"RefusedConnection", Where::nobody, "/f.bin",
                                                      "Download failed: Connection refused",
                                                      "connection failed (Connection refused)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FailureReasonsTest, TheDesktopIsToldOnceWithTheReasonWhenNoRetryIsLeft) {
  firstRetryDelay = 50ms;
  startProgram();
  std::vector<DownloadNotice> told;
  DownloadEndWatch watch(
    list(), m_program->messages(), [] { return true; }, [&](const DownloadNotice& n) { told.push_back(n); },
    [this](RowId row) { return m_program->queue()->retryAhead(row); });

  const RowId refused = addThroughDialog(refusedUrl(), "Once", false);
  const RowId missing = addThroughDialog(nginx().url("/missing.bin"), "Once", false);
  // Set after the dialogs, which load the stored settings.
  m_program->settings().queueRetries = 1;
  m_program->settings().queueRetryCount = 2;
  m_program->startQueue();
  ASSERT_TRUE(waitFor([&] { return told.size() >= 2; }, 60s)) << entry(refused).logText;
  QTest::qWait(300);
  ASSERT_EQ(told.size(), 2u);
  // The 404 is not tried again: it is told at once; the refused connection after its
  // two retries.
  EXPECT_EQ(told[0].body, "missing.bin\nDownload failed: 404 Not Found");
  EXPECT_EQ(told[1].body, "f.bin\nDownload failed: Connection refused");
  EXPECT_EQ(std::count_if(told.begin(), told.end(), [](const DownloadNotice& n) { return n.succeeded; }), 0);
  EXPECT_NE(entry(refused).logText.find("2 of 2"), std::string::npos) << entry(refused).logText;
  EXPECT_EQ(entry(missing).state, stateFailed);
}

}  // namespace
}  // namespace pullvex::test
