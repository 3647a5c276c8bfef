// SPDX-License-Identifier: GPL-3.0-or-later
// The real pullvex (offscreen) on a session bus of the test's own: gdbus sees the
// interface, Download starts a download and answers its row, List and pullvex-cmd LIST
// give the row without its credentials, RowChanged tells its end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/first_run.h"
#include "app/settings_file.h"
#include "servers/test_servers.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DBusServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"saved", "bus-out", "monitor-out"}) fs::create_directories(m_root.path() / dir);
    ASSERT_TRUE(test::writePatternFile(m_docs.path() / "file.bin", kSize));
    ASSERT_TRUE(m_nginx.start());
    m_bus = test::startSessionBus(m_busSocket, m_root.path() / "bus-out");
    ASSERT_TRUE(m_bus->running()) << m_bus->err();
    ASSERT_TRUE(storeFirstRunSettings(programSettingsDirs()));
    m_pullvex = std::make_unique<test::RunningProgram>(test::progDir() / "pullvex", m_root.path());
    ASSERT_TRUE(test::waitUntil([&] { return serviceThere() || !m_pullvex->running(); }, 15s));
    ASSERT_TRUE(m_pullvex->running()) << m_pullvex->err();
  }
  void TearDown() override {
    if (m_pullvex && m_pullvex->running()) EXPECT_EQ(m_pullvex->quit(15s), 0) << m_pullvex->err();
  }

  test::ProgramRun gdbus(const std::vector<std::string>& args) {
    std::vector<std::string> command{"/usr/bin/gdbus"};
    command.insert(command.end(), args.begin(), args.end());
    return test::runProgram(command, 20s);
  }
  test::ProgramRun call(const std::string& method, const std::vector<std::string>& args = {}) {
    std::vector<std::string> command{"call",          "--session",
                                     "--dest",        "org.pullvex.Pullvex",
                                     "--object-path", "/org/pullvex/Pullvex",
                                     "--method",      "org.pullvex.Pullvex1." + method};
    command.insert(command.end(), args.begin(), args.end());
    return gdbus(command);
  }
  bool serviceThere() {
    return gdbus({"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                  "--method", "org.freedesktop.DBus.NameHasOwner", "org.pullvex.Pullvex"})
             .stdoutText.find("true") != std::string::npos;
  }

  static constexpr std::int64_t kSize = 300000;
  test::TempDir m_root{"pullvex-dbus"};
  test::PullvexEnvOverride m_dirs{m_root.path()};
  test::ScopedEnv m_platform{"QT_QPA_PLATFORM", "offscreen"};
  test::ScopedEnv m_home{"HOME", m_root.path().string()};
  fs::path m_busSocket = m_root.path() / "bus";
  test::ScopedEnv m_busAddress{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_busSocket.string()};
  fs::path m_saveDir = m_root.path() / "saved";
  test::TempDir m_docs{"pullvex-dbus-docs"};
  test::NginxServer m_nginx{m_docs.path()};
  std::unique_ptr<test::RunningProgram> m_bus;
  std::unique_ptr<test::RunningProgram> m_pullvex;
};

TEST_F(DBusServiceTest, IntrospectionShowsTheInterface) {
  const test::ProgramRun run =
    gdbus({"introspect", "--session", "--dest", "org.pullvex.Pullvex", "--object-path", "/org/pullvex/Pullvex"});
  ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
  for (const char* expected :
       {"interface org.pullvex.Pullvex1", "AddUrl(in  s url,", "in  a{sv} options", "Download(in  s url,", "out t",
        "StartQueue()", "StopQueue()", "Raise()", "List(out a(tsssxxxs)", "RowChanged(t id,"}) {
    EXPECT_NE(run.stdoutText.find(expected), std::string::npos) << expected << "\n" << run.stdoutText;
  }
}

TEST_F(DBusServiceTest, DownloadStartsARowThatListAndPullvexCmdShow) {
  test::RunningProgram monitor("/usr/bin/gdbus", m_root.path() / "monitor-out",
                               {"monitor", "--session", "--dest", "org.pullvex.Pullvex"});
  const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(m_nginx.port()) + "/file.bin";
  const test::ProgramRun started =
    call("Download", {url, "{'config': <'Default'>, 'savedir': <'" + m_saveDir.string() + "'>, 'name': <'copy.bin'>}"});
  ASSERT_EQ(started.exitStatus, 0) << started.stderrText;
  EXPECT_EQ(started.stdoutText.rfind("(uint64 ", 0), 0u) << started.stdoutText;
  const std::string id = started.stdoutText.substr(8, started.stdoutText.find(',') - 8);

  ASSERT_TRUE(test::waitUntil([&] { return call("List").stdoutText.find("'done'") != std::string::npos; }, 30s))
    << call("List").stdoutText << m_pullvex->err();
  EXPECT_EQ(test::sha256OfFile(m_saveDir / "copy.bin"), test::sha256OfPattern(0, kSize));
  const std::string listed = call("List").stdoutText;
  const std::string plainUrl = "http://127.0.0.1:" + std::to_string(m_nginx.port()) + "/file.bin";
  EXPECT_NE(listed.find("(uint64 " + id + ", '" + plainUrl + "'"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("secret"), std::string::npos) << listed;
  EXPECT_NE(listed.find(std::to_string(kSize)), std::string::npos) << listed;

  const test::ProgramRun list = test::runProgram({(test::progDir() / "pullvex-cmd").string(), "LIST"}, 20s);
  EXPECT_EQ(list.exitStatus, 0) << list.stderrText;
  EXPECT_EQ(list.stdoutText.rfind(id + "\t" + plainUrl + "\t", 0), 0u) << list.stdoutText;
  EXPECT_NE(list.stdoutText.find("\tdone\t" + std::to_string(kSize) + "\t" + std::to_string(kSize) + "\t"),
            std::string::npos)
    << list.stdoutText;
  EXPECT_EQ(list.stdoutText.find("secret"), std::string::npos);

  EXPECT_TRUE(test::waitUntil([&] { return monitor.out().find("'done'") != std::string::npos; }, 10s)) << monitor.out();
  EXPECT_NE(monitor.out().find("org.pullvex.Pullvex1.RowChanged (uint64 " + id + ", 'done')"), std::string::npos)
    << monitor.out();
  (void)monitor.quit(5s);
}

TEST_F(DBusServiceTest, ARefusedDownloadIsAnErrorReply) {
  const test::ProgramRun refused = call("Download", {"", "{}"});
  EXPECT_NE(refused.exitStatus, 0);
  EXPECT_NE(refused.stderrText.find("org.pullvex.Pullvex1.Error.Refused"), std::string::npos) << refused.stderrText;
  EXPECT_EQ(call("StartQueue").exitStatus, 0);
  EXPECT_EQ(call("StopQueue").exitStatus, 0);
  EXPECT_EQ(call("Raise").exitStatus, 0);
}

}  // namespace
}  // namespace pullvex
