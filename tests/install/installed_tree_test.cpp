// SPDX-License-Identifier: GPL-3.0-or-later
// The tree `cmake --install` lays out, installed with DESTDIR into a temp folder and run
// from there: every part in its place, the installed programs answering --help and
// --version, and the installed pullvex (offscreen) taking a pullvex-cmd DOWNLOAD from a
// loopback nginx and saving the file byte for byte, with the installed worker.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "servers/test_servers.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One install, made once for the suite, feeds all the tests here: its root, output and outcome are
// kept in statics, and SetUp checks that outcome before a test looks at files below the root or
// starts programs from it. The tests that download start an nginx of their own on a temp folder
// and point the programs' environment at another one. The last test makes a second install with
// DESTDIR unset and reads the install's output to learn where the files went.
class InstalledTree : public ::testing::Test {
 protected:
  // CMake puts DESTDIR in front of the prefix, so with a root of /tmp/r the prefix /usr lands in
  // /tmp/r/usr while the installed files still speak of /usr. The outcome is only stored here;
  // SetUp reports it.
  static void SetUpTestSuite() {
    s_root = std::make_unique<test::TempDir>("pullvex-installed");
    test::ScopedEnv destDir("DESTDIR", s_root->path().string());
    const test::ProgramRun run =
      test::runProgram({PULLVEX_CMAKE_COMMAND, "--install", PULLVEX_BUILD_DIR, "--prefix", "/usr"}, 120s);
    s_installOutput = run.stdoutText + run.stderrText;
    s_installed = run.exitStatus == 0;
  }
  // The tree goes as soon as the suite ends, not at program exit, so usr() must not be called
  // after this.
  static void TearDownTestSuite() { s_root.reset(); }

  // A fatal failure here keeps the test body from running, so a failed install shows its own
  // output instead of a list of absent files.
  void SetUp() override { ASSERT_TRUE(s_installed) << s_installOutput; }

  static fs::path usr() { return s_root->path() / "usr"; }

  static std::unique_ptr<test::TempDir> s_root;
  static std::string s_installOutput;
  static bool s_installed;
};

std::unique_ptr<test::TempDir> InstalledTree::s_root;
std::string InstalledTree::s_installOutput;
bool InstalledTree::s_installed = false;

// stat follows symlinks, so a link to a program passes too. A path that cannot be read counts as
// not executable, and only the owner's execute bit is asked for.
bool isExecutableFile(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0;
}

TEST_F(InstalledTree, EveryPartLiesInItsStandardPlace) {
  for (const char* program :
       {"bin/pullvex", "bin/pullvex-cmd", "bin/pullvex-browser-host", "libexec/pullvex/worker/wget"})
    EXPECT_TRUE(isExecutableFile(usr() / program)) << program;
  for (const char* file :
       {"libexec/pullvex/worker/libpullvex-transfer.so", "libexec/pullvex/worker/libpullvex-html.so",
        "share/applications/org.pullvex.Pullvex.desktop", "share/metainfo/org.pullvex.Pullvex.metainfo.xml",
        "share/icons/hicolor/scalable/apps/pullvex.svg", "share/locale/de/LC_MESSAGES/Pullvex.mo",
        "share/man/man1/pullvex.1.gz", "share/man/man1/pullvex-cmd.1.gz", "share/man/man1/pullvex-worker.1.gz",
        "share/man/man1/pullvex-browser-host.1.gz", "share/icons/hicolor/64x64/apps/org.pullvex.Pullvex.png",
        "share/doc/pullvex/changelog.gz", "share/pullvex/Images/dl-ok.svg", "share/pullvex/Images/Logo.svg"})
    EXPECT_TRUE(fs::is_regular_file(usr() / file)) << file;
  // Nothing of the build tree's layout, which would make the programs take it for one.
  EXPECT_FALSE(fs::exists(usr() / "bin" / "worker"));
  // The newlines at both ends make this match a whole line, so an absolute path or an extra
  // argument in Exec would fail.
  EXPECT_NE(test::readFile(usr() / "share/applications/org.pullvex.Pullvex.desktop").find("\nExec=pullvex %U\n"),
            std::string::npos);
}

TEST_F(InstalledTree, ProgramsAnswerHelpAndVersionWithoutADisplay) {
  // With all three unset, a program that set up its GUI before looking at its arguments would find
  // no display to connect to.
  test::ScopedEnv noPlatform("QT_QPA_PLATFORM", std::nullopt);
  test::ScopedEnv noDisplay("DISPLAY", std::nullopt);
  test::ScopedEnv noWayland("WAYLAND_DISPLAY", std::nullopt);
  struct Case {
    const char* program;
    const char* argument;
    const char* expected;
  };
  const std::string version = PULLVEX_VERSION;
  for (const Case& c :
       {Case{"bin/pullvex", "--help", "[URL...]"}, Case{"bin/pullvex", "--version", ""},
        Case{"bin/pullvex-cmd", "--help", "DOWNLOAD  URL/K/A,CONFIG/K,SAVEDIR/K"},
        Case{"bin/pullvex-cmd", "--version", ""}, Case{"libexec/pullvex/worker/wget", "--help", "--limit-rate=RATE"},
        Case{"libexec/pullvex/worker/wget", "--version", ""}}) {
    SCOPED_TRACE(std::string(c.program) + " " + c.argument);
    const test::ProgramRun run = test::runProgram({(usr() / c.program).string(), c.argument}, 15s);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_NE(run.stdoutText.find(c.expected), std::string::npos) << run.stdoutText;
    // The view compares characters; == on the bare const char* would compare addresses.
    if (std::string_view(c.argument) == "--version") {
      EXPECT_NE(run.stdoutText.find(version), std::string::npos);
    }
  }
}

TEST_F(InstalledTree, InstalledProgramDownloadsThroughItsInstalledWorker) {
  // 3145745 bytes: the odd 17 keep the size off any block boundary, so a lost or padded last block
  // shows.
  constexpr std::int64_t kSize = 3 * 1024 * 1024 + 17;
  test::TempDir home("pullvex-installed-run");
  // The overrides must stand before the programs start, because a child takes its environment at
  // launch.
  test::PullvexEnvOverride dirs(home.path());
  test::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  test::ScopedEnv homeVariable("HOME", home.path().string());
  test::TempDir docs("pullvex-installed-docs");
  ASSERT_TRUE(test::writePatternFile(docs.path() / "file.bin", kSize));
  test::NginxServer nginx(docs.path());
  ASSERT_TRUE(nginx.start());
  const fs::path saveDir = home.path() / "saved";
  fs::create_directories(saveDir);

  test::RunningProgram pullvex(usr() / "bin/pullvex", home.path());
  // The wait also ends when the program does, so an early exit fails on the next line at once
  // instead of after 20 seconds.
  ASSERT_TRUE(test::waitUntil([&] { return fs::exists(dirs.runtimeDir() / "Pullvex") || !pullvex.running(); }, 20s));
  ASSERT_TRUE(pullvex.running()) << pullvex.err();

  const test::ProgramRun sent =
    test::runProgram({(usr() / "bin/pullvex-cmd").string(), "DOWNLOAD", "URL=" + nginx.url("/file.bin"),
                      "CONFIG=Default", "SAVEDIR=" + saveDir.string()},
                     30s);
  EXPECT_EQ(sent.exitStatus, 0) << sent.stderrText;
  const fs::path saved = saveDir / "file.bin";
  EXPECT_TRUE(test::waitUntil(
    [&] {
      std::error_code error;
      // While the file is absent, file_size sets the error and returns the largest uintmax_t,
      // which never equals kSize. The hash runs only once the size fits, and is still needed
      // because a file can have its full length before all its bytes.
      return fs::file_size(saved, error) == static_cast<std::uintmax_t>(kSize) &&
             test::sha256OfFile(saved) == test::sha256OfPattern(0, kSize);
    },
    30s, 50ms))
    << nginx.accessLog() << pullvex.err();
  EXPECT_EQ(pullvex.quit(15s), 0) << pullvex.err();
}

TEST_F(InstalledTree, InstalledWorkerNamesTheProjectVersionAsItsAgent) {
  test::TempDir docs("pullvex-installed-agent");
  ASSERT_TRUE(test::writeFile(docs.path() / "page.txt", "hello\n"));
  test::NginxServer nginx(docs.path());
  ASSERT_TRUE(nginx.start());
  test::TempDir out("pullvex-installed-agent-out");
  test::PullvexEnvOverride dirs(out.path());  // no Pullvex at these ports: the worker runs alone
  // One try only (-t 1), so a failure is not hidden by a retry. The folder given to -P is not made
  // beforehand; the worker has to create it.
  const test::ProgramRun run = test::runProgram(
    {(usr() / "libexec/pullvex/worker/wget").string(), "-t", "1", "-P", out.file("saved"), nginx.url("/page.txt")},
    30s);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  EXPECT_EQ(test::readFile(out.path() / "saved" / "page.txt"), "hello\n");
  // Read from the server's log, this is the agent that was really sent, not what the worker says
  // of itself.
  EXPECT_NE(nginx.accessLog().find(std::string("agent=Pullvex-worker/") + PULLVEX_VERSION), std::string::npos)
    << nginx.accessLog();
}

// The browsers' manifests name the host where the install put it: Chromium's under /etc
// for the /usr prefix, Firefox's under lib/mozilla.
TEST_F(InstalledTree, BrowserManifestsNameTheInstalledHost) {
  // The root, not usr(): one of the manifests lies in etc, beside usr.
  const fs::path root = s_root->path();
  EXPECT_FALSE(fs::exists(root / "etc/opt")) << "Chrome finds the host per user";
  for (const char* manifest : {"etc/chromium/native-messaging-hosts/pullvex.browser_host.json",
                               "usr/lib/mozilla/native-messaging-hosts/pullvex.browser_host.json"}) {
    SCOPED_TRACE(manifest);
    // The path must be the one the host has once the tree is in place, so the temp root may not
    // appear in it.
    EXPECT_NE(test::readFile(root / manifest).find("\"path\": \"/usr/bin/pullvex-browser-host\""), std::string::npos)
      << test::readFile(root / manifest);
  }
  EXPECT_FALSE(fs::exists(usr() / "local")) << "nothing of the configured prefix /usr/local";
}

// An install into a prefix of its own, without DESTDIR, writes nothing outside it.
TEST_F(InstalledTree, AnInstallIntoAnotherPrefixStaysInside) {
  test::TempDir other("pullvex-installed-prefix");
  const fs::path prefix = other.path() / "opt";
  // A DESTDIR inherited from the caller would be put before the prefix and move the files out of
  // it.
  test::ScopedEnv noDestDir("DESTDIR", std::nullopt);
  const test::ProgramRun run =
    test::runProgram({PULLVEX_CMAKE_COMMAND, "--install", PULLVEX_BUILD_DIR, "--prefix", prefix.string()}, 120s);
  ASSERT_EQ(run.exitStatus, 0) << run.stdoutText << run.stderrText;
  int files = 0;
  std::istringstream lines(run.stdoutText);
  for (std::string line; std::getline(lines, line);) {
    for (const std::string_view lead : {"-- Installing: ", "-- Up-to-date: "}) {
      // rfind from position 0 can match only at the start of the line, so this is a prefix test.
      if (line.rfind(lead, 0) != 0) continue;
      ++files;
      // The slash counts in the comparison: for the prefix /tmp/p/opt, 11 characters after the
      // lead must be "/tmp/p/opt/", so /tmp/p/optional/x is refused.
      EXPECT_EQ(line.compare(lead.size(), prefix.string().size() + 1, prefix.string() + "/"), 0) << line;
    }
  }
  // Without this, output in which no line has either lead would pass with nothing checked.
  EXPECT_GT(files, 10) << run.stdoutText;
  // No browser reads host manifests below such a prefix: each user installs them.
  EXPECT_FALSE(fs::exists(prefix / "etc/chromium")) << run.stdoutText;
  EXPECT_FALSE(fs::exists(prefix / "lib/mozilla")) << run.stdoutText;
  EXPECT_NE(run.stdoutText.find("pullvex-cmd --install-browser-host"), std::string::npos) << run.stdoutText;
}

}  // namespace
}  // namespace pullvex
