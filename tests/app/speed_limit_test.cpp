// SPDX-License-Identifier: GPL-3.0-or-later
// Speed limits with the real program in-process (offscreen), the real worker and nginx:
// a segmented download's limit holds for the whole download, the global limit for all
// downloads together, and a change of it reaches the running workers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/program_settings.h"
#include "in_process_program.h"

namespace pullvex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t MiB = 1024 * 1024;

class SpeedLimits : public test::InProcessProgram {
 protected:
  void SetUp() override {
    InProcessProgram::SetUp();
    ASSERT_TRUE(test::writePatternFile(m_docs.path() / "a.bin", 3 * MiB));
    ASSERT_TRUE(test::writePatternFile(m_docs.path() / "b.bin", 3 * MiB));
    ASSERT_TRUE(test::writePatternFile(m_docs.path() / "big1.bin", 24 * MiB));
    ASSERT_TRUE(test::writePatternFile(m_docs.path() / "big2.bin", 24 * MiB));
  }
  void setGlobalLimit(bool on, int kib) {
    ProgramSettings settings;
    ProfileNameTable names;
    ASSERT_TRUE(loadSettings(programSettingsDirs(), settings, names));
    settings.speedLimitOn = on ? 1 : 0;
    settings.speedLimit = kib;
    ASSERT_TRUE(storeSettings(programSettingsDirs(), settings, names.names(), StoreMode::save).envWritten);
  }
  void expectDone(RowId row, const std::string& file, std::int64_t size) {
    EXPECT_EQ(entry(row).state, stateDone) << entry(row).logText;
    expectSaved(file, size);
  }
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
