// SPDX-License-Identifier: GPL-3.0-or-later
// The real pullvex (offscreen) and the real pullvex-cmd: a script's DOWNLOAD fetches a
// file from nginx at once and the finished file carries its URL without the password;
// ADDURL answers 0; a refused line gives its code; SIGUSR1 without a clipboard text
// changes nothing. With "Check for Pullvex update" on, the start-up fetches Update.dat
// from PULLVEX_UPDATE_SERVER into the private directory, and reads and removes it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_note.h"
#include "app/first_run.h"
#include "app/settings_file.h"
#include "servers/test_servers.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// pullvex in the background, its output into files; killed if still running at the end.
class RunningPullvex : public test::RunningProgram {
 public:
  explicit RunningPullvex(const fs::path& outDir) : RunningProgram(test::progDir() / "pullvex", outDir) {}
  int quit() { return RunningProgram::quit(15s); }
};

class PullvexScriptingTest : public ::testing::Test {
 protected:
  test::ProgramRun cmd(std::vector<std::string> args) {
    args.insert(args.begin(), (test::progDir() / "pullvex-cmd").string());
    return test::runProgram(args, 30s);
  }

  test::TempDir root{"pullvex-scripting"};
  test::PullvexEnvOverride dirs{root.path()};
  test::ScopedEnv platform{"QT_QPA_PLATFORM", "offscreen"};
};

TEST_F(PullvexScriptingTest, ScriptsReachTheRunningProgram) {
  for (const char* program : {"pullvex", "pullvex-cmd", "worker/wget"}) {
    ASSERT_TRUE(fs::exists(test::progDir() / program)) << program << " is not built";
  }
  test::TempDir docRoot{"pullvex-scripting-docs"};
  ASSERT_TRUE(test::writeFile(docRoot.path() / "a.zip", "the archive"));
  test::NginxServer nginx{docRoot.path()};
  ASSERT_TRUE(nginx.start());
  const fs::path saveDir = root.path() / "saved files";
  fs::create_directories(saveDir);

  RunningPullvex pullvex(root.path());
  ASSERT_TRUE(test::waitUntil([&] { return fs::exists(dirs.runtimeDir() / "Pullvex") || !pullvex.running(); }, 15s));
  ASSERT_TRUE(pullvex.running()) << pullvex.err();

  std::string url = nginx.url("/auth/a.zip");
  url.insert(url.find("://") + 3, "user:secret@");
  const test::ProgramRun download = cmd({"DOWNLOAD", "URL=" + url, "CONFIG=Default", "SAVEDIR=" + saveDir.string()});
  EXPECT_EQ(download.exitStatus, 0) << download.stderrText;
  const fs::path saved = saveDir / "a.zip";
  EXPECT_TRUE(test::waitUntil([&] { return !readFileNote(saved).empty(); }, 20s)) << pullvex.err();
  EXPECT_EQ(test::readFile(saved), "the archive");
  EXPECT_EQ(readFileNote(saved), nginx.url("/auth/a.zip"));

  pullvex.signal(SIGUSR1);  // look at the clipboard: it holds nothing here
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(pullvex.running()) << pullvex.err();

  const test::ProgramRun addUrl = cmd({"addurl", "url=http://h/b.zip", "config=Default", "savedir="});
  EXPECT_EQ(addUrl.exitStatus, 0) << addUrl.stderrText;
  const test::ProgramRun refused = cmd({"DOWNLOAD", "CONFIG=Default"});
  EXPECT_EQ(refused.exitStatus, 10);
  EXPECT_NE(refused.stderrText.find("required argument missing: URL"), std::string::npos) << refused.stderrText;
  EXPECT_EQ(cmd({}).exitStatus, 2) << "called wrongly, it exits as command-line tools do";

  EXPECT_EQ(pullvex.quit(), 0) << pullvex.err();
  EXPECT_FALSE(fs::exists(dirs.runtimeDir() / "Pullvex")) << "the port is gone with the program";
  const test::ProgramRun gone = cmd({"ADDURL", "URL=a", "CONFIG=b", "SAVEDIR=c"});
  EXPECT_EQ(gone.exitStatus, 20);
}

TEST_F(PullvexScriptingTest, TheStartUpChecksForANewerVersion) {
  for (const char* program : {"pullvex", "worker/wget"}) {
    ASSERT_TRUE(fs::exists(test::progDir() / program)) << program << " is not built";
  }
  test::TempDir docRoot{"pullvex-update-docs"};
  fs::create_directories(docRoot.path() / "software" / "download");
  ASSERT_TRUE(test::writeFile(docRoot.path() / "software" / "download" / "Update.dat", "11 http://h/new.lha\n"));
  test::NginxServer nginx{docRoot.path()};
  ASSERT_TRUE(nginx.start());
  test::ScopedEnv server{"PULLVEX_UPDATE_SERVER", nginx.url("")};

  const SettingsDirs settingsDirs = programSettingsDirs();
  ASSERT_TRUE(storeFirstRunSettings(settingsDirs));
  ProgramSettings settings;
  settings.checkForUpdates = 1;
  const std::vector<std::string> names{"Default"};
  ASSERT_TRUE(storeSettings(settingsDirs, settings, names, StoreMode::save).envWritten);

  RunningPullvex pullvex(root.path());
  const std::string request = "GET /software/download/Update.dat 200";
  ASSERT_TRUE(
    test::waitUntil([&] { return nginx.accessLog().find(request) != std::string::npos || !pullvex.running(); }, 20s))
    << nginx.accessLog();
  ASSERT_TRUE(pullvex.running()) << pullvex.err();
  const fs::path fetched = dirs.runtimeDir() / "update" / "Update.dat";
  // Read and removed once the worker reported success.
  EXPECT_TRUE(test::waitUntil([&] { return !fs::exists(fetched); }, 10s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(pullvex.quit(), 0) << pullvex.err();
  EXPECT_FALSE(fs::exists(fetched));
  EXPECT_FALSE(fs::exists(fs::current_path() / "Update.dat")) << "nothing is fetched into the current directory";
}

}  // namespace
}  // namespace pullvex
