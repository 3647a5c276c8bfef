// SPDX-License-Identifier: GPL-3.0-or-later
// Segmented downloads from servers that do not serve every connection alike, with the
// real program, pullvex-cmd, the worker and nginx.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "e2e/segmented_program.h"
#include "servers/test_servers.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using SegmentSplitTest = test::SegmentedProgramTest;

// The joined file is there whole and no block is left.
bool joined(const fs::path& dir, const std::string& name, std::int64_t size) {
  std::error_code ec;
  for (const auto& file : fs::directory_iterator(dir, ec))
    if (file.path().filename().string().find(".block.") != std::string::npos) return false;
  return fs::exists(dir / name, ec) && static_cast<std::int64_t>(fs::file_size(dir / name, ec)) == size;
}

int rangeRequests(const std::string& accessLog) {
  std::istringstream lines(accessLog);
  int count = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find("range=bytes=") != std::string::npos) ++count;
  return count;
}

// Every fourth connection crawls: the segment that gets one is cut short while it runs,
// its rest goes to new segments, and the file is still the server's to the byte.
TEST_F(SegmentSplitTest, ASlowSegmentIsSplitWhileItRunsAndTheFileIsByteExact) {
  constexpr std::int64_t kSize = 4 * 1024 * 1024;
  test::TempDir docs{"pullvex-e2e-docs"};
  ASSERT_TRUE(test::writePatternFile(docs.path() / "file.bin", kSize));
  test::NginxServer nginx{docs.path(), {.slowRate = 48 * 1024}};
  ASSERT_TRUE(nginx.start());
  fs::create_directories(saveDir);
  makeDefaultSegmented("8");
  test::RunningPullvex pullvex(root.path());
  startProgram(pullvex);

  ASSERT_EQ(download(nginx.url("/uneven/file.bin")).exitStatus, 0);
  // Unsplit, the slow segment's 512 KiB alone would take more than 10 s.
  ASSERT_TRUE(test::waitUntil([&] { return joined(saveDir, "file.bin", kSize); }, 60s, 50ms)) << nginx.accessLog();
  EXPECT_EQ(test::sha256OfFile(saveDir / "file.bin"), test::sha256OfPattern(0, kSize));
  // The probe, the 8 planned segments and at least one split off.
  EXPECT_GT(rangeRequests(nginx.accessLog()), 9) << nginx.accessLog();
  EXPECT_TRUE(pullvex.running()) << pullvex.err();
}

}  // namespace
}  // namespace pullvex
