// SPDX-License-Identifier: GPL-3.0-or-later
// Speed limits with the real program in-process (offscreen), the real worker and nginx:
// a segmented download's limit holds for the whole download, the global limit for all
// downloads together, and a change of it reaches the running workers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <QTest>

#include "core/download_list.h"
#include "core/error_reporter.h"
#include "core/program_settings.h"
#include "engine/worker_launcher.h"
#include "profiles/download_profile.h"
#include "profiles/profile_file.h"
#include "servers/test_servers.h"
#include "app/first_run.h"
#include "app/program.h"
#include "app/qt_front_end.h"
#include "app/settings_file.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t MiB = 1024 * 1024;

int g_argc = 1;
char g_arg0[] = "speed_limit_test";
char* g_argv[] = {g_arg0, nullptr};

class IgnoredErrors : public ErrorReporter {
 public:
  void showErrorWindow(std::string_view) override {}
};

class SpeedLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::writePatternFile(m_docs.path() / "a.bin", 3 * MiB));
    ASSERT_TRUE(test::writePatternFile(m_docs.path() / "b.bin", 3 * MiB));
    ASSERT_TRUE(test::writePatternFile(m_docs.path() / "big1.bin", 24 * MiB));
    ASSERT_TRUE(test::writePatternFile(m_docs.path() / "big2.bin", 24 * MiB));
    ASSERT_TRUE(m_nginx.start());
    fs::create_directories(m_saveDir);
    ASSERT_TRUE(storeFirstRunSettings(programSettingsDirs()));
  }
  void TearDown() override {
    if (m_program) (void)m_program->shutDown();
    m_program.reset();
    m_frontEnd.reset();
  }

  // The Default profile with the given segments (0: not segmented) and --limit-rate in MiB/s.
  void setDefaultProfile(int segments, int limitMiB) {
    MessageTable messages;
    IgnoredErrors errors;
    DownloadProfile profile = editorInitialProfile();
    (void)loadProfile("Default", profile, messages, errors);
    profile.setInteger(ProfileProperty::Segmented, segments > 0 ? 1 : 0);
    if (segments > 0) profile.setText(ProfileProperty::SegmentCount, std::to_string(segments));
    profile.setInteger(ProfileProperty::LimitSpeed, limitMiB > 0 ? 1 : 0);
    if (limitMiB > 0) {
      profile.setText(ProfileProperty::SpeedLimit, std::to_string(limitMiB));
      profile.setInteger(ProfileProperty::SpeedUnit, 2);  // "m"
    }
    ASSERT_EQ(saveProfile(profile, "Default", true, messages, errors), ProfileFileStatus::ok);
  }
  void setGlobalLimit(bool on, int kib) {
    ProgramSettings settings;
    ProfileNameTable names;
    ASSERT_TRUE(loadSettings(programSettingsDirs(), settings, names));
    settings.speedLimitOn = on ? 1 : 0;
    settings.speedLimit = kib;
    ASSERT_TRUE(storeSettings(programSettingsDirs(), settings, names.names(), StoreMode::save).envWritten);
  }
  void startProgram() {
    m_frontEnd = std::make_unique<QtFrontEnd>(g_argc, g_argv);
    ProgramOptions options;
    options.progDir = test::progDir();
    options.workerGrace = 1000ms;
    m_program = std::make_unique<Program>(*m_frontEnd, options);
    ASSERT_TRUE(m_program->startUp().running);
  }
  RowId download(const std::string& path) {
    DownloadRequest request;
    request.startNow = 1;
    request.profileName = "Default";
    request.url = m_nginx.url(path);
    request.saveDir = m_saveDir.string();
    const int before = m_program->list().childCount(noRow);
    EXPECT_EQ(m_program->launcher()->addDownload(request), AddResult::added);
    return m_program->list().childAt(noRow, before);
  }
  bool waitUntilEnded(const std::vector<RowId>& rows, int milliseconds) {
    return QTest::qWaitFor(
      [&] {
        for (const RowId row : rows) {
          const DownloadEntry* e = m_program->list().entry(row);
          if (!e || e->state == stateWorking || e->state == stateWaiting) return false;
        }
        return true;
      },
      milliseconds);
  }
  void expectDone(RowId row, const std::string& file, std::int64_t size) {
    const DownloadEntry* e = m_program->list().entry(row);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->state, stateDone) << e->logText;
    EXPECT_EQ(test::sha256OfFile(m_saveDir / file), test::sha256OfPattern(0, size)) << file;
  }

  test::TempDir m_root{"pullvex-speed"};
  test::PullvexEnvOverride m_env{m_root.path()};
  test::ScopedEnv m_home{"HOME", m_root.path().string()};
  test::ScopedEnv m_qpa{"QT_QPA_PLATFORM", "offscreen"};
  test::TempDir m_docs{"pullvex-speed-docs"};
  test::NginxServer m_nginx{m_docs.path()};
  fs::path m_saveDir = m_root.path() / "saved";
  std::unique_ptr<QtFrontEnd> m_frontEnd;
  std::unique_ptr<Program> m_program;
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// 8 workers at the profile's 1 MiB/s each would fetch 3 MiB in well under a second.
TEST_F(SpeedLimits, EightSegmentsAtOneMebibyteASecondTakeTheTimeOfOneMebibyteASecond) {
  setDefaultProfile(8, 1);
  startProgram();
  const auto started = Clock::now();
  const RowId row = download("/a.bin");
  ASSERT_TRUE(waitUntilEnded({row}, 30000));
  const double seconds = secondsSince(started);
  expectDone(row, "a.bin", 3 * MiB);
  EXPECT_GE(seconds, 0.9 * 3) << "3 MiB at 1 MiB/s over 8 segments";
}

TEST_F(SpeedLimits, TwoDownloadsUnderAGlobalLimitShareIt) {
  setDefaultProfile(4, 0);
  setGlobalLimit(true, 1024);
  startProgram();
  const auto started = Clock::now();
  const RowId a = download("/a.bin");
  const RowId b = download("/b.bin");
  ASSERT_TRUE(waitUntilEnded({a, b}, 30000));
  const double seconds = secondsSince(started);
  expectDone(a, "a.bin", 3 * MiB);
  expectDone(b, "b.bin", 3 * MiB);
  EXPECT_GE(seconds, 0.9 * 6) << "6 MiB together at 1 MiB/s";
}

// 48 MiB at 1 MiB/s would take 48 s; once the switch is off nothing holds them.
TEST_F(SpeedLimits, SwitchingTheGlobalLimitOffReachesTheRunningDownloads) {
  setDefaultProfile(0, 0);
  setGlobalLimit(true, 1024);
  startProgram();
  const RowId a = download("/big1.bin");
  const RowId b = download("/big2.bin");
  QTest::qWait(1500);
  const DownloadEntry* first = m_program->list().entry(a);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->state, stateWorking) << "still held to the limit";
  m_program->switchSpeedLimit(false);
  EXPECT_EQ(m_program->settings().speedLimitOn, 0);
  ASSERT_TRUE(waitUntilEnded({a, b}, 20000));
  expectDone(a, "big1.bin", 24 * MiB);
  expectDone(b, "big2.bin", 24 * MiB);
  // The switch is kept for the next start.
  ProgramSettings stored;
  ProfileNameTable names;
  ASSERT_TRUE(loadSettings(programSettingsDirs(), stored, names));
  EXPECT_EQ(stored.speedLimitOn, 0);
}

// A download's own limit, set from its row, holds a plain download below the profile's.
TEST_F(SpeedLimits, ARowsOwnLimitReachesItsRunningWorker) {
  setDefaultProfile(0, 0);
  startProgram();
  const RowId a = download("/big1.bin");
  m_program->setRowSpeedLimit(std::vector<RowId>{a}, 512 * 1024);
  QTest::qWait(2000);
  const DownloadEntry* entry = m_program->list().entry(a);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->state, stateWorking) << "24 MiB at 512 KiB/s takes 48 s";
  EXPECT_LT(entry->doneBytes, 4 * MiB);
  m_program->setRowSpeedLimit(std::vector<RowId>{a}, 0);
  ASSERT_TRUE(waitUntilEnded({a}, 20000));
  expectDone(a, "big1.bin", 24 * MiB);
}

}  // namespace
}  // namespace pullvex
