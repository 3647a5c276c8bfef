// SPDX-License-Identifier: GPL-3.0-or-later
// Two segmented downloads of the same URL into the same directory, the second started
// while the first is still running (a URL added twice, from a script and from the
// clipboard, say). Whatever the program makes of the name clash, every file it leaves
// under the target's name must hold the server's bytes, and at least one must.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/segmented_program.h"
#include "platform/warm_messages.h"
#include "servers/test_servers.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kFileSize = 48 * 1024 * 1024;
constexpr std::int64_t kBytesPerSecond = 2 * 1024 * 1024;

// The worker processes whose parent is `parent`.
int workerChildren(pid_t parent) {
  const fs::path worker = fs::weakly_canonical(test::progDir() / "worker" / "wget");
  int count = 0;
  std::error_code ec;
  for (const auto& dir : fs::directory_iterator("/proc", ec)) {
    const std::string pid = dir.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = test::readFile(dir.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) continue;
    const std::string rest = stat.substr(close + 4);  // after ") S "
    if (std::stol(rest.substr(0, rest.find(' '))) != parent) continue;
    std::error_code linkError;
    // The warm worker, which forks them and transfers nothing, is not one of them.
    const bool warm = test::readFile(dir.path() / "cmdline").find(kWarmWorkerArgument) != std::string::npos;
    if (fs::read_symlink(dir.path() / "exe", linkError) == worker && !warm) ++count;
  }
  return count;
}

// Names and sizes of the directory's files, to see when nothing changes any more.
std::string directorySnapshot(const fs::path& dir) {
  std::string snapshot;
  std::error_code ec;
  for (const auto& file : fs::directory_iterator(dir, ec)) {
    std::error_code sizeError;
    snapshot += file.path().filename().string() + "=" + std::to_string(file.file_size(sizeError)) + ";";
  }
  return snapshot;
}

using SameNameSegments = test::SegmentedProgramTest;

TEST_F(SameNameSegments, EveryFileLeftUnderTheTargetNameHoldsTheServersBytes) {
  test::TempDir docs{"pullvex-e2e-docs"};
  ASSERT_TRUE(test::writePatternFile(docs.path() / "file.bin", kFileSize));
  test::NginxConfig config;
  config.slowRate = kBytesPerSecond;
  test::NginxServer nginx{docs.path(), config};
  ASSERT_TRUE(nginx.start());
  fs::create_directories(saveDir);
  makeDefaultSegmented("8");

  test::RunningPullvex pullvex(root.path());
  startProgram(pullvex);

  const std::string url = nginx.url("/slow/file.bin");
  EXPECT_EQ(download(url).exitStatus, 0);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(download(url).exitStatus, 0);

  // Both sets of segments ran; wait for every worker to end, then for the joins. No
  // worker is seen for a moment between a probe's end and its segments' start (and
  // while a new one is between fork and exec), so none must be seen for a whole second.
  int quietPolls = 0;
  ASSERT_TRUE(test::waitUntil(
    [&] {
      quietPolls = workerChildren(pullvex.pid()) == 0 ? quietPolls + 1 : 0;
      return quietPolls >= 10;
    },
    60s, 100ms));
  std::string before;
  ASSERT_TRUE(test::waitUntil(
    [&] {
      const std::string now = directorySnapshot(saveDir);
      const bool settled = now == before;
      before = now;
      return settled;
    },
    10s, 1s));
  ASSERT_TRUE(pullvex.running()) << pullvex.err();

  const std::string expected = test::sha256OfPattern(0, kFileSize);
  int whole = 0;
  for (const auto& file : fs::directory_iterator(saveDir)) {
    const std::string name = file.path().filename().string();
    if (name.find(".block.") != std::string::npos) continue;
    EXPECT_EQ(file.file_size(), static_cast<std::uintmax_t>(kFileSize)) << name;
    EXPECT_EQ(test::sha256OfFile(file.path()), expected) << name;
    ++whole;
  }
  EXPECT_GE(whole, 1) << "no joined file";
  if (HasFailure()) std::cerr << "left in the save directory: " << directorySnapshot(saveDir) << "\n";
}

}  // namespace
}  // namespace pullvex
