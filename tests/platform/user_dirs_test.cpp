// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/user_dirs.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks how the download folder is found: userDirsValue on single lines of user-dirs.dirs, then
// userDownloadDir as a whole with HOME and XDG_CONFIG_HOME pointing into a temporary directory.
// The second test compares with the answer of the installed xdg-user-dir program, so it needs that
// program in /usr/bin.
TEST(UserDirs, ReadsTheLinesThatXdgUserDirsWrites) {
  const fs::path home = "/home/u";
  struct Case {
    const char* line;
    // std::nullopt means that the line gives no value for the key.
    std::optional<fs::path> value;
  };
  // Leading blanks, a trailing carriage return and escaped quotes are accepted, and $HOME is
  // replaced by the home given. A comment, another key, a missing or unclosed quote, a relative
  // path and a command substitution all give no value.
  for (const Case& c :
       {Case{"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", fs::path("/home/u/Downloads")},
        Case{"  XDG_DOWNLOAD_DIR=\"$HOME/Heruntergeladen\"\r", fs::path("/home/u/Heruntergeladen")},
        Case{"XDG_DOWNLOAD_DIR=\"/srv/dl\"", fs::path("/srv/dl")}, Case{"XDG_DOWNLOAD_DIR=\"$HOME\"", home},
        Case{"XDG_DOWNLOAD_DIR=\"$HOME/with \\\"quote\\\"\"", fs::path("/home/u/with \"quote\"")},
        Case{"# XDG_DOWNLOAD_DIR=\"/srv/dl\"", std::nullopt}, Case{"XDG_MUSIC_DIR=\"$HOME/Music\"", std::nullopt},
        Case{"XDG_DOWNLOAD_DIR=relative", std::nullopt}, Case{"XDG_DOWNLOAD_DIR=\"relative\"", std::nullopt},
        Case{"XDG_DOWNLOAD_DIR=\"$(rm -rf /)\"", std::nullopt}, Case{"XDG_DOWNLOAD_DIR=\"", std::nullopt}}) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(userDirsValue(c.line, "XDG_DOWNLOAD_DIR", home), c.value);
  }
}

// The real xdg-user-dir tells what the answer must be, with a file and without one.
TEST(UserDirs, NamesTheFolderThatXdgUserDirNames) {
  test::TempDir root("pullvex-user-dirs");
  test::ScopedEnv home("HOME", root.path().string());
  test::ScopedEnv config("XDG_CONFIG_HOME", root.file("config"));
  // Unset, so that a value from the session running the tests can't decide the answer.
  test::ScopedEnv variable("XDG_DOWNLOAD_DIR", std::nullopt);
  // No configuration file exists yet, so this is the fallback below HOME.
  EXPECT_EQ(userDownloadDir(), root.path() / "Downloads");

  fs::create_directories(root.path() / "config");
  ASSERT_TRUE(test::writeFile(root.path() / "config/user-dirs.dirs",
                              "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                              "XDG_DOWNLOAD_DIR=\"$HOME/Heruntergeladen\"\n"));
  // The program runs with the environment set above and so reads the same file as userDownloadDir.
  const test::ProgramRun run = test::runProgram({"/usr/bin/xdg-user-dir", "DOWNLOAD"}, 10s);
  ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
  std::string expected = run.stdoutText;
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  EXPECT_EQ(userDownloadDir(), fs::path(expected));
  // The fixed answer is checked as well, in case program and function agree on a wrong one.
  EXPECT_EQ(userDownloadDir(), root.path() / "Heruntergeladen");
}

}  // namespace
}  // namespace pullvex
