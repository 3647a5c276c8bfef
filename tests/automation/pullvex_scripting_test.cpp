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

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_note.h"
#include "shell/first_run.h"
#include "shell/settings_file.h"
#include "servers/test_servers.h"
#include "support/test_support.h"

extern char** environ;

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// pullvex in the background, its output into files; killed if still running at the end.
class RunningPullvex {
public:
    explicit RunningPullvex(const fs::path& outDir) : m_out(outDir / "stdout"), m_err(outDir / "stderr") {
        const std::string program = (test::progDir() / "pullvex").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningPullvex() {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool running() {
        if (m_pid <= 0 || m_ended) return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_ended = true;
            m_status = status;
        }
        return !m_ended;
    }
    void signal(int number) const { ::kill(m_pid, number); }
    int quit() {
        ::kill(m_pid, SIGTERM);
        if (!test::waitUntil([&] { return !running(); }, 15s)) return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    std::string err() const { return test::readFile(m_err); }

private:
    fs::path m_out;
    fs::path m_err;
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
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
        if (!fs::exists(test::progDir() / program)) GTEST_SKIP() << program << " is not built";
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
    const test::ProgramRun download =
        cmd({"DOWNLOAD", "URL=" + url, "CONFIG=Default", "SAVEDIR=" + saveDir.string()});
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
    const test::ProgramRun refused = cmd({"DOWNLOAD", "URL=http://h/b.zip"});
    EXPECT_EQ(refused.exitStatus, 10);
    EXPECT_NE(refused.stderrText.find("required argument missing"), std::string::npos);

    EXPECT_EQ(pullvex.quit(), 0) << pullvex.err();
    EXPECT_FALSE(fs::exists(dirs.runtimeDir() / "Pullvex")) << "the port is gone with the program";
    const test::ProgramRun gone = cmd({"ADDURL", "URL=a", "CONFIG=b", "SAVEDIR=c"});
    EXPECT_EQ(gone.exitStatus, 20);
}

TEST_F(PullvexScriptingTest, TheStartUpChecksForANewerVersion) {
    for (const char* program : {"pullvex", "worker/wget"}) {
        if (!fs::exists(test::progDir() / program)) GTEST_SKIP() << program << " is not built";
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
    ASSERT_TRUE(test::waitUntil([&] { return nginx.accessLog().find(request) != std::string::npos || !pullvex.running(); }, 20s))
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
