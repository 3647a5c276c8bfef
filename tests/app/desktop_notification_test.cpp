// SPDX-License-Identifier: GPL-3.0-or-later
// The real pullvex (offscreen) on a session bus of the test's own (dbus-daemon
// --session) with the test's notification service: one notification per download,
// plain or segmented, finished or failed, never one per segment; its button shows the
// file in its folder; with the preference off nothing is sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_reporter.h"
#include "core/message_table.h"
#include "profiles/download_profile.h"
#include "profiles/profile_file.h"
#include "servers/test_servers.h"
#include "app/first_run.h"
#include "app/settings_file.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class IgnoredErrors : public ErrorReporter {
 public:
  void showErrorWindow(std::string_view) override {}
};

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& head) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(head, 0) == 0) lines.push_back(line);
  return lines;
}

class DesktopNotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"saved", "bus-out", "service-out"}) fs::create_directories(m_root.path() / dir);
    ASSERT_TRUE(test::writePatternFile(m_docs.path() / "file.bin", kSize));
    ASSERT_TRUE(m_nginx.start());
    m_bus = test::startSessionBus(m_busSocket, m_root.path() / "bus-out");
    ASSERT_TRUE(m_bus->running()) << m_bus->err();
  }

  void startService(const std::vector<std::string>& extra) {
    std::vector<std::string> args{m_log.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    m_service =
      std::make_unique<test::RunningProgram>(PULLVEX_NOTIFICATION_SERVICE, m_root.path() / "service-out", args);
    ASSERT_TRUE(
      test::waitUntil([&] { return log().find("READY") != std::string::npos || !m_service->running(); }, 10s));
    ASSERT_TRUE(m_service->running()) << m_service->err();
  }

  void storeSettings(bool notifications, int segments) {
    ASSERT_TRUE(storeFirstRunSettings(programSettingsDirs()));
    ProgramSettings settings;
    ProfileNameTable names;
    ASSERT_TRUE(loadSettings(programSettingsDirs(), settings, names));
    settings.desktopNotifications = notifications ? 1 : 0;
    (void)pullvex::storeSettings(programSettingsDirs(), settings, names.names(), StoreMode::save);
    MessageTable messages;
    IgnoredErrors errors;
    DownloadProfile profile = editorInitialProfile();
    (void)loadProfile("Default", profile, messages, errors);
    profile.setInteger(ProfileProperty::Segmented, segments > 1 ? 1 : 0);
    profile.setText(ProfileProperty::SegmentCount, std::to_string(segments));
    ASSERT_EQ(saveProfile(profile, "Default", true, messages, errors), ProfileFileStatus::ok);
  }

  void startPullvex() {
    m_pullvex = std::make_unique<test::RunningProgram>(test::progDir() / "pullvex", m_root.path());
    ASSERT_TRUE(
      test::waitUntil([&] { return fs::exists(m_dirs.runtimeDir() / "Pullvex") || !m_pullvex->running(); }, 15s));
    ASSERT_TRUE(m_pullvex->running()) << m_pullvex->err();
  }

  void download(const std::string& url) {
    const test::ProgramRun run = test::runProgram({(test::progDir() / "pullvex-cmd").string(), "DOWNLOAD", "URL=" + url,
                                                   "CONFIG=Default", "SAVEDIR=" + m_saveDir.string()},
                                                  30s);
    ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
  }

  std::vector<std::string> notifications() const { return linesStartingWith(log(), "Notify\t"); }
  bool waitForNotifications(std::size_t count) {
    return test::waitUntil([&] { return notifications().size() >= count; }, 30s, 50ms);
  }
  std::string log() const { return test::readFile(m_log); }

  static constexpr std::int64_t kSize = 2 * 1024 * 1024 + 5;
  test::TempDir m_root{"pullvex-notify"};
  test::PullvexEnvOverride m_dirs{m_root.path()};
  test::ScopedEnv m_platform{"QT_QPA_PLATFORM", "offscreen"};
  test::ScopedEnv m_home{"HOME", m_root.path().string()};
  fs::path m_busSocket = m_root.path() / "bus";
  test::ScopedEnv m_busAddress{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_busSocket.string()};
  fs::path m_log = m_root.path() / "service.log";
  fs::path m_saveDir = m_root.path() / "saved";
  test::TempDir m_docs{"pullvex-notify-docs"};
  test::NginxServer m_nginx{m_docs.path()};
  std::unique_ptr<test::RunningProgram> m_bus;
  std::unique_ptr<test::RunningProgram> m_service;
  std::unique_ptr<test::RunningProgram> m_pullvex;
};

TEST_F(DesktopNotificationTest, EachDownloadEndsInOneNotificationWhoseButtonShowsTheFile) {
  storeSettings(true, 4);
  startService({"--invoke", "open-folder"});
  startPullvex();

  download(m_nginx.url("/file.bin"));  // four segments, one download
  ASSERT_TRUE(waitForNotifications(1)) << log() << m_pullvex->err();
  const fs::path saved = m_saveDir / "file.bin";
  EXPECT_EQ(test::sha256OfFile(saved), test::sha256OfPattern(0, kSize));
  std::vector<std::string> sent = notifications();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "Notify\tPullvex\tpullvex\tDownload finished\tfile.bin\tdefault,Open folder,open-folder,Open "
                     "folder\torg.pullvex.Pullvex");
  EXPECT_TRUE(test::waitUntil([&] { return !linesStartingWith(log(), "ShowItems\t").empty(); }, 15s)) << log();
  EXPECT_EQ(linesStartingWith(log(), "ShowItems\t"),
            std::vector<std::string>{"ShowItems\tfile://" + fs::weakly_canonical(saved).string()});

  download(m_nginx.url("/missing.bin"));
  ASSERT_TRUE(waitForNotifications(2)) << log();
  sent = notifications();
  EXPECT_EQ(sent[1].rfind("Notify\tPullvex\tpullvex\tDownload failed\tmissing.bin", 0), 0u) << sent[1];

  EXPECT_EQ(m_pullvex->quit(15s), 0) << m_pullvex->err();
  EXPECT_EQ(notifications().size(), 2u) << log();
}

TEST_F(DesktopNotificationTest, WithThePreferenceOffNothingIsSent) {
  storeSettings(false, 1);
  startService({});
  startPullvex();
  download(m_nginx.url("/file.bin"));
  EXPECT_TRUE(test::waitUntil(
    [&] { return test::sha256OfFile(m_saveDir / "file.bin") == test::sha256OfPattern(0, kSize); }, 30s, 50ms));
  EXPECT_EQ(m_pullvex->quit(15s), 0) << m_pullvex->err();
  EXPECT_EQ(notifications(), std::vector<std::string>{}) << log();
}

}  // namespace
}  // namespace pullvex
