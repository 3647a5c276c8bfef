// SPDX-License-Identifier: GPL-3.0-or-later
// A download continues its own partial file and never anyone else's, as the user meets
// it: a file of the same name that the download did not write stays byte for byte;
// Stop, Start, Edit and a changed server file; Delete's question about the partial file.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "engine/download_state.h"
#include "ui/main_window.h"
#include "ui/url_dialog.h"
#include "windows/program_fixture.h"

namespace pullvex::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kDelete = 1, kStart = 2, kStop = 3, kEdit = 5;
constexpr std::int64_t kBigSize = 4 << 20;

class OwnFileTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(writePatternFile(docs() / "big.bin", kBigSize));
    DownloadProfile resume;
    resume.setInteger(ProfileProperty::Continue, 1);
    addProfile("Resume", resume);
    startProgram();
  }
  void press(int button) { window().toolbarAction(button)->trigger(); }
  [[nodiscard]] fs::path big() const { return saveDir() / "big.bin"; }
  [[nodiscard]] static bool logHas(const DownloadEntry& e, const std::string& part) {
    return e.logText.find(part) != std::string::npos;
  }

  // Started through the dialog and stopped once a good part of the file is there.
  RowId startAndStopBig(const std::string& profile = "Default") {
    const RowId row = addThroughDialog(nginx().url("/slow/big.bin"), profile);
    EXPECT_TRUE(waitFor([&] { return entry(row).doneBytes > 300000; }));
    select({row});
    press(kStop);
    EXPECT_TRUE(workersEnded());
    return row;
  }
  void startAndFinish(RowId row) {
    select({row});
    press(kStart);
    EXPECT_TRUE(waitFor([&] { return entry(row).finished == 1; }, 60s)) << entry(row).logText;
    EXPECT_EQ(entry(row).state, stateDone) << entry(row).logText;
  }
  // The access log's last request for path.
  [[nodiscard]] std::string lastRequestOf(const std::string& path) {
    const std::string log = nginx().accessLog();
    const std::size_t at = log.rfind("GET " + path + " ");
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
  }
  // Answers the question that opens next with its button of this role; what it asked.
  void answerNextQuestion(QMessageBox::ButtonRole role, QString& asked) {
    QTimer::singleShot(100ms, [&asked, role] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      asked = box->text();
      for (QAbstractButton* b : box->buttons()) {
        if (box->buttonRole(b) == role) b->click();
      }
    });
  }
};

// With "Continue" off (the first run's Default) and on: the file that was there stays
// as it was, and the download lands under the next free name.
class AForeignFile : public OwnFileTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AForeignFile, IsLeftByteForByteAndTheDownloadTakesTheNextFreeName) {
  ASSERT_TRUE(writePatternFile(docs() / "f.bin", 200000));
  const std::string theirs(100, 'A');
  ASSERT_TRUE(writeFile(saveDir() / "f.bin", theirs));
  const RowId row = addThroughDialog(nginx().url("/f.bin"), GetParam());
  ASSERT_TRUE(waitFor([&] { return entry(row).finished == 1; })) << entry(row).logText;
  EXPECT_EQ(entry(row).state, stateDone) << entry(row).logText;
  EXPECT_EQ(readFile(saveDir() / "f.bin"), theirs);
  EXPECT_EQ(sha256OfFile(saveDir() / "f.bin.1"), sha256OfPattern(0, 200000));
  EXPECT_TRUE(logHas(entry(row), (saveDir() / "f.bin").string() + " was not written by this download"))
    << entry(row).logText;

  // Started again once finished, it is a new download: the finished file stays too.
  startAndFinish(row);
  EXPECT_EQ(readFile(saveDir() / "f.bin"), theirs);
  EXPECT_EQ(sha256OfFile(saveDir() / "f.bin.1"), sha256OfPattern(0, 200000));
  EXPECT_EQ(sha256OfFile(saveDir() / "f.bin.2"), sha256OfPattern(0, 200000));
}

INSTANTIATE_TEST_SUITE_P(ContinueOffAndOn, AForeignFile, ::testing::Values("Default", "Resume"));

TEST_F(OwnFileTest, StopThenStartWithContinueOffFetchesOnlyTheMissingBytes) {
  const RowId row = startAndStopBig();
  const auto kept = static_cast<std::int64_t>(fs::file_size(big()));
  ASSERT_GT(kept, 0);
  startAndFinish(row);
  EXPECT_EQ(sha256OfFile(big()), sha256OfPattern(0, kBigSize));
  EXPECT_FALSE(fs::exists(saveDir() / "big.bin.1"));
  const std::string request = lastRequestOf("/slow/big.bin");
  EXPECT_NE(request.find(" 206 range=bytes=" + std::to_string(kept) + "- ifrange=\\x22"), std::string::npos) << request;
  EXPECT_TRUE(logHas(entry(row), "Continuing this download's partial file " + big().string())) << entry(row).logText;
}

TEST_F(OwnFileTest, AServerFileChangedBetweenStopAndStartIsFetchedFromByteZero) {
  const RowId row = startAndStopBig();
  const std::string changed(kBigSize / 4, 'B');
  ASSERT_TRUE(writeFile(docs() / "big.bin", changed));
  fs::last_write_time(docs() / "big.bin", fs::file_time_type::clock::now() + 1h);
  startAndFinish(row);
  EXPECT_EQ(readFile(big()), changed);
  EXPECT_FALSE(fs::exists(saveDir() / "big.bin.1"));
  EXPECT_TRUE(logHas(entry(row), "changed since the partial download")) << entry(row).logText;
}

TEST_F(OwnFileTest, EditOfARunningRowKeepsItsFileAndContinuesIt) {
  const RowId row = addThroughDialog(nginx().url("/slow/big.bin"));
  ASSERT_TRUE(waitFor([&] { return entry(row).doneBytes > 300000; }));
  select({row});
  press(kEdit);
  UrlDialog* dialog = lastDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->submit(true);  // "Download", URL and folder unchanged
  ASSERT_EQ(list().childCount(noRow), 1);
  const RowId edited = list().childAt(noRow, 0);
  ASSERT_TRUE(waitFor([&] { return entry(edited).finished == 1; }, 60s)) << entry(edited).logText;
  EXPECT_EQ(entry(edited).state, stateDone) << entry(edited).logText;
  EXPECT_EQ(sha256OfFile(big()), sha256OfPattern(0, kBigSize));
  EXPECT_FALSE(fs::exists(saveDir() / "big.bin.1"));
  EXPECT_TRUE(logHas(entry(edited), "Continuing this download's partial file")) << entry(edited).logText;
}

struct DeleteCase {
  const char* name;
  bool ask;
  QMessageBox::ButtonRole answer;  // NoRole: no question comes
  bool rowGoes;
  bool fileStays;
};

class DeleteOfAnUnfinishedRow : public OwnFileTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteOfAnUnfinishedRow, AsksAboutItsPartialFile) {
  const DeleteCase c = GetParam();
  (void)startAndStopBig();
  m_program->settings().askBeforeDelete = c.ask ? 1 : 0;
  ASSERT_TRUE(fs::exists(big()));
  QString asked;
  if (c.answer != QMessageBox::NoRole) answerNextQuestion(c.answer, asked);
  press(kDelete);
  EXPECT_EQ(list().childCount(noRow), c.rowGoes ? 0 : 1);
  EXPECT_EQ(fs::exists(big()), c.fileStays);
  if (c.ask) EXPECT_TRUE(asked.contains(QString::fromStdString(big().string()))) << asked.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Answers, DeleteOfAnUnfinishedRow,
                         ::testing::Values(DeleteCase{"DeleteTheFiles", true, QMessageBox::DestructiveRole, true,
                                                      false},
                                           DeleteCase{"KeepTheFiles", true, QMessageBox::AcceptRole, true, true},
                                           DeleteCase{"Cancel", true, QMessageBox::RejectRole, false, true},
                                           DeleteCase{"NoQuestion", false, QMessageBox::NoRole, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pullvex::test
