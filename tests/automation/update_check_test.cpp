// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/update_check.h"
#include "profiles/worker_options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "automation/automation_fixture.h"
#include "engine/report_port.h"
#include "engine/worker_launcher.h"
#include "servers/test_servers.h"
#include "automation/automation_extension.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Follows the update check from the text of Update.dat to the dialog that offers a new version.
// The first tests look at parsing and names alone; the next group puts files into the private
// update directory and calls finishUpdateCheck by hand. The last group runs the real worker
// against a local nginx: the launcher starts it, its reports come in through the report port, and
// the completion object reads the fetched file and removes the row. Nothing there moves by itself,
// so runCheck has to drain reports and handle ended workers in a loop.
TEST(UpdateText, IsReadAsANumberAndOneWord) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> version;
    const char* url;
  };
  const Case cases[] = {
    {"11 newer", 11, "newer"},
    {"10 newer", 10, "newer"},
    {"  +12\thttp://h/Pullvex-1.2.zip  and more\n", 12, "http://h/Pullvex-1.2.zip"},
    {"11\nhttp://h/x.lha", 11, "http://h/x.lha"},
    {"11", 11, ""},
    {"-3 old", -3, "old"},
    {"11newer", 11, "newer"},  // "%d %s": the blank may be no blank at all
    {"newer 11", std::nullopt, ""},
    {"", std::nullopt, ""},
    {"99999999999 huge", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const std::optional<UpdateNotice> notice = parseUpdateText(c.text);
    ASSERT_EQ(notice.has_value(), c.version.has_value()) << c.text;
    // Rows that expect no notice end here; there is nothing to dereference.
    if (!notice) continue;
    EXPECT_EQ(notice->version, *c.version) << c.text;
    EXPECT_EQ(notice->url, c.url) << c.text;
  }
}

TEST(UpdateCheckNames, WorkerPathServerAndUrl) {
  // A slash is added only where the directory ends in neither "/" nor ":", so all three forms give
  // one well-formed path.
  EXPECT_EQ(workerPath("/opt/pullvex"), "/opt/pullvex/worker/wget");
  EXPECT_EQ(workerPath("/opt/pullvex/"), "/opt/pullvex/worker/wget");
  EXPECT_EQ(workerPath("Work:Pullvex:"), "Work:Pullvex:worker/wget");
  {
    // The inner block ends this override before the variable is unset below. The server's trailing
    // slash is not doubled in the URL.
    test::ScopedEnv server{"PULLVEX_UPDATE_SERVER", "http://127.0.0.1:8080/"};
    EXPECT_EQ(updateUrl(updateServer()), "http://127.0.0.1:8080/software/download/Update.dat");
  }
  // nullopt removes the variable for the rest of the test, so a value from the surrounding
  // environment cannot hide the default.
  test::ScopedEnv unset{"PULLVEX_UPDATE_SERVER", std::nullopt};
  EXPECT_EQ(updateServer(), kDefaultUpdateServer);
}

class UpdateCheckTest : public test::AutomationFixture {
 protected:
  void SetUp() override {
    auto dir = updateCheckDir();
    ASSERT_TRUE(dir.ok()) << dir.error().message;
    updateDir = dir.value();
  }
  // A failed ASSERT leaves only this helper; the calling test is marked failed but goes on.
  void writeUpdateFile(std::string_view text) { ASSERT_TRUE(test::writeFile(updateDir / "Update.dat", text)); }

  fs::path updateDir;
};

TEST_F(UpdateCheckTest, TheDirectoryIsPrivateToTheUser) {
  EXPECT_EQ(updateDir, dirs.runtimeDir() / "update");
  struct stat info {};
  ASSERT_EQ(::stat(updateDir.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions: nothing for group
  // or others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());
}

TEST_F(UpdateCheckTest, OnlyANumberAboveTenOpensTheDialog) {
  // Three files in a row, one offer: 11 is above ten and has a word, 10 is not above ten, and the
  // last has no word to offer. Each write needs the finishUpdateCheck after it, since the next
  // write replaces the text.
  writeUpdateFile("11 newer");
  finishUpdateCheck(engine, updateDir);
  writeUpdateFile("10 newer");
  finishUpdateCheck(engine, updateDir);
  writeUpdateFile("11");  // no URL to offer
  finishUpdateCheck(engine, updateDir);
  EXPECT_EQ(offeredUrls(), std::vector<std::string>{"newer"});
  EXPECT_FALSE(fs::exists(updateDir / "Update.dat")) << "the file is removed once read";
}

TEST_F(UpdateCheckTest, AFileThatCannotBeReadSafelyOpensNothing) {
  finishUpdateCheck(engine, updateDir);  // no file at all

  const fs::path planted = root.path() / "planted";
  // 99 would be a newer version, so if the link were followed a dialog would open and the last
  // check would fail.
  ASSERT_TRUE(test::writeFile(planted, "99 http://evil/x.zip"));
  fs::create_symlink(planted, updateDir / "Update.dat");
  finishUpdateCheck(engine, updateDir);  // a link is not followed

  // Creating a directory needs the name to be free, so this also relies on the link being gone
  // after the call above.
  fs::create_directory(updateDir / "Update.dat");
  finishUpdateCheck(engine, updateDir);  // not a regular file
  // Clears the name for the files below; remove does not complain if nothing is there any more.
  fs::remove(updateDir / "Update.dat");

  // Giving a file away takes root's rights, so this step is left out for ordinary users.
  if (::geteuid() == 0) {
    writeUpdateFile("99 http://evil/x.zip");
    ASSERT_EQ(::chown((updateDir / "Update.dat").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(readUpdateFile(updateDir)) << "a file of another user is not read";
    fs::remove(updateDir / "Update.dat");
  }
  writeUpdateFile("11 newer");
  ASSERT_EQ(::chmod(updateDir.c_str(), 0770), 0);
  EXPECT_FALSE(readUpdateFile(updateDir)) << "a directory others may write to is not trusted";
  // Restored so that the next file is turned down for its text and not for the directory's mode.
  ASSERT_EQ(::chmod(updateDir.c_str(), 0700), 0);

  writeUpdateFile("garbage");
  finishUpdateCheck(engine, updateDir);
  EXPECT_TRUE(urlDialog.opened.empty());
}

TEST_F(UpdateCheckTest, SwitchedOffStartsNoWorkerAndAddsNoRow) {
  settings.checkForUpdates = 0;
  WorkerLauncher launcher(engine, LauncherOptions{});
  // The result is 0 here and also when the worker fails to start, so it says nothing about a check
  // having run; the row, the id counter and the registry do.
  EXPECT_EQ(checkForUpdate(launcher, updateDir, "http://127.0.0.1:1"), 0);
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_EQ(engine.nextDownloadId, 1);
  EXPECT_EQ(launcher.registry().size(), 0u);
}

TEST_F(UpdateCheckTest, AWorkerThatCannotStartLeavesAFailedRowThatSaysWhy) {
  settings.checkForUpdates = 1;
  LauncherOptions options;
  // A path that does not exist makes the start itself fail, before any network is involved.
  options.workerPath = root.path() / "no-such-worker";
  options.progDir = root.path();
  WorkerLauncher launcher(engine, options);
  EXPECT_EQ(checkForUpdate(launcher, updateDir, "http://127.0.0.1:1"), 0);
  ASSERT_EQ(list.rowCount(), 1);
  const DownloadEntry* row = list.entry(list.childAt(noRow, 0));
  EXPECT_EQ(row->isUpdateCheck, 1);
  EXPECT_EQ(row->state, stateFailed);
  EXPECT_EQ(row->running, 0);
  EXPECT_NE(row->logText.find("The download worker"), std::string::npos) << row->logText;
  EXPECT_NE(row->logText.find("no-such-worker"), std::string::npos) << row->logText;
  ASSERT_EQ(errors.shown.size(), 1u);
  // rfind with position 0 matches only at the start, so this is a "begins with" test.
  EXPECT_EQ(errors.shown[0].rfind("Could not start the download worker!", 0), 0u) << errors.shown[0];
  EXPECT_EQ(launcher.registry().size(), 0u);
}

// The real worker fetches Update.dat from nginx; its reports drive the row to the end.
class UpdateCheckWithWorker : public UpdateCheckTest {
 protected:
  void SetUp() override {
    // The base sets updateDir, which the completion object below needs.
    UpdateCheckTest::SetUp();
    worker = test::progDir() / "worker" / "wget";
    ASSERT_TRUE(fs::exists(worker)) << "the worker is not built: " << worker;
    fs::create_directories(docRoot.path() / "software" / "download");
    ASSERT_TRUE(nginx.start());
    settings.checkForUpdates = 1;
    completion = std::make_unique<AutomationCompletion>(engine, updateDir);
    // The engine gets a plain pointer; the fixture keeps ownership. It has to be set before a
    // worker ends, as this is what finishes the check.
    engine.completion = completion.get();
    auto port = ReportPort::open(engine);
    ASSERT_TRUE(port.ok()) << port.error().message;
    reports = std::move(port).value();
    LauncherOptions options;
    options.workerPath = worker;
    options.progDir = test::progDir();
    launcher = std::make_unique<WorkerLauncher>(engine, options);
    launcher->setReportPort(reports.get());
  }
  void TearDown() override {
    // Runs even when SetUp stopped early, so the launcher may be null. Workers still running are
    // stopped before the report port and the engine go away.
    if (launcher) launcher->registry().stopAll(2s);
  }

  void serve(std::string_view updateDat) {
    ASSERT_TRUE(test::writeFile(docRoot.path() / "software" / "download" / "Update.dat", updateDat));
  }

  // Runs the check and the loop until the row is gone or has failed.
  void runCheck() {
    EXPECT_EQ(checkForUpdate(*launcher, updateDir, nginx.url("")), 0);
    ASSERT_EQ(list.rowCount(), 1);
    // Used only before the loop: a finished check removes the row, and this pointer with it.
    const DownloadEntry* row = list.entry(list.childAt(noRow, 0));
    EXPECT_EQ(row->urlText, "Checking for newer version");
    EXPECT_EQ(row->isUpdateCheck, 1);
    EXPECT_EQ(row->commandLine.find(updateDir.string()) != std::string::npos, true)
      << "the file goes to the private directory: " << row->commandLine;
    // The row is looked up afresh in each round. A null entry means it was removed after success;
    // finished set means it stayed, as it does after a failure.
    const bool ended = test::waitUntil(
      [&] {
        reports->drain();
        launcher->handleEndedWorkers();
        const DownloadEntry* entry = list.entry(list.childAt(noRow, 0));
        return entry == nullptr || entry->finished != 0;
      },
      20s);
    ASSERT_TRUE(ended) << "the update check did not end";
  }

  // nginx takes docRoot's path, so docRoot comes first; launcher follows reports because it holds
  // a plain pointer to that port and must be destroyed before it.
  test::TempDir docRoot{"pullvex-update-docs"};
  test::NginxServer nginx{docRoot.path()};
  fs::path worker;
  std::unique_ptr<AutomationCompletion> completion;
  std::unique_ptr<ReportPort> reports;
  std::unique_ptr<WorkerLauncher> launcher;
};

TEST_F(UpdateCheckWithWorker, ANewerVersionIsOfferedAndTheRowGoes) {
  serve("11 newer");
  runCheck();
  // The log is fetched only if a row is left, to show why the check failed.
  EXPECT_EQ(list.rowCount(), 0) << (list.rowCount() ? list.entry(list.childAt(noRow, 0))->logText : "");
  EXPECT_EQ(offeredUrls(), std::vector<std::string>{"newer"});
  EXPECT_TRUE(errors.shown.empty());
}

TEST_F(UpdateCheckWithWorker, TheSameVersionOffersNothingAndTheRowGoes) {
  serve("10 newer");
  runCheck();
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_TRUE(urlDialog.opened.empty());
}

TEST_F(UpdateCheckWithWorker, AnUnreadableFileOffersNothingAndTheRowGoes) {
  serve("no version here");
  runCheck();
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_TRUE(urlDialog.opened.empty());
}

TEST_F(UpdateCheckWithWorker, AMissingFileLeavesTheFailedRow) {
  // Without serve() there is no Update.dat, only its empty directory. The row is kept so that the
  // user can see the failure.
  runCheck();  // nginx answers 404
  ASSERT_EQ(list.rowCount(), 1);
  EXPECT_EQ(list.entry(list.childAt(noRow, 0))->state, stateFailed);
  EXPECT_TRUE(urlDialog.opened.empty());
}

}  // namespace
}  // namespace pullvex
