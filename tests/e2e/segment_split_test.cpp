// SPDX-License-Identifier: GPL-3.0-or-later
// Segmented downloads from servers that do not serve every connection alike, with the
// real program, pullvex-cmd, the worker and nginx.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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

// A block split off a planned segment (its index past the plan's count) holds bytes.
bool splitBlockHasBytes(const fs::path& dir, const std::string& name, int planned) {
  std::error_code ec;
  for (const auto& file : fs::directory_iterator(dir, ec)) {
    const std::string fileName = file.path().filename().string();
    const std::string prefix = name + ".block.";
    if (fileName.rfind(prefix, 0) != 0 || std::stoi(fileName.substr(prefix.size())) < planned) continue;
    if (fs::file_size(file.path(), ec) > 0) return true;
  }
  return false;
}

// Whether a process of ours holds a file under dir open.
bool anyProcessWritesUnder(const fs::path& dir) {
  std::error_code ec;
  const std::string prefix = fs::canonical(dir, ec).string() + "/";
  // Processes come and go while they are read: an error only ends that listing.
  for (fs::directory_iterator process("/proc", ec), end; !ec && process != end; process.increment(ec)) {
    std::error_code fdError;
    for (fs::directory_iterator fd(process->path() / "fd", fdError); !fdError && fd != end; fd.increment(fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd->path(), linkError).string().rfind(prefix, 0) == 0) return true;
    }
  }
  return false;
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

// Killed while pieces split off are being fetched, the program is started again: the
// download goes on from the blocks it left and the file is still the server's.
TEST_F(SegmentSplitTest, AKillWhileSplitPiecesRunIsContinuedToAByteExactFile) {
  constexpr std::int64_t kSize = 4 * 1024 * 1024;
  constexpr int kSegments = 8;
  test::TempDir docs{"pullvex-e2e-docs"};
  ASSERT_TRUE(test::writePatternFile(docs.path() / "file.bin", kSize));
  test::NginxServer nginx{docs.path(), {.slowRate = 32 * 1024}};
  ASSERT_TRUE(nginx.start());
  fs::create_directories(saveDir);
  makeDefaultSegmented(std::to_string(kSegments));
  {
    test::RunningPullvex pullvex(root.path());
    startProgram(pullvex);
    ASSERT_EQ(download(nginx.url("/uneven/file.bin")).exitStatus, 0);
    ASSERT_TRUE(test::waitUntil([&] { return splitBlockHasBytes(saveDir, "file.bin", kSegments); }, 60s, 10ms))
      << nginx.accessLog();
    pullvex.signal(SIGKILL);
    ASSERT_TRUE(test::waitUntil([&] { return !pullvex.running(); }, 10s));
  }
  // Its workers end at their next report, which nobody takes any more.
  ASSERT_TRUE(test::waitUntil([&] { return !anyProcessWritesUnder(saveDir); }, 30s, 20ms));
  ASSERT_FALSE(joined(saveDir, "file.bin", kSize));
  // A piece an earlier run split off further than this one will: not part of the file.
  ASSERT_TRUE(test::writeFile(saveDir / "file.bin.block.998", "stale"));

  test::RunningPullvex again(root.path());
  startProgram(again);
  ASSERT_EQ(test::runProgram({(test::progDir() / "pullvex-cmd").string(), "STARTQUEUE"}, 30s).exitStatus, 0);
  ASSERT_TRUE(test::waitUntil([&] { return joined(saveDir, "file.bin", kSize); }, 120s, 50ms)) << nginx.accessLog();
  EXPECT_EQ(test::sha256OfFile(saveDir / "file.bin"), test::sha256OfPattern(0, kSize));
  EXPECT_FALSE(fs::exists(saveDir / "file.bin.1"));
  EXPECT_TRUE(again.running()) << again.err();
}

}  // namespace
}  // namespace pullvex
