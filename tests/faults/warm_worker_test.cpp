// SPDX-License-Identifier: GPL-3.0-or-later
// Segment workers forked by the warm worker: the real worker, the real engine and nginx.
// A forked worker begins as a spawned one does; a download is byte-exact through the warm
// worker, when the warm worker is killed in the middle of its starts, and when there is
// no warm worker to be had.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/download_entry.h"
#include "faults/engine_rig.h"
#include "platform/epoll_watch.h"
#include "platform/message_port.h"
#include "platform/process.h"
#include "platform/spawn_pool.h"
#include "platform/worker_messages.h"
#include "servers/test_servers.h"
#include "support/test_support.h"

namespace pullvex::faults {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kMiB = 1024 * 1024;

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a process begins with, as far as it can differ between a fork and a spawn.
struct ProcessStart {
  std::string parentGroupSession;  // ppid, pgrp and session from /proc/PID/stat
  std::map<int, std::string> fds;  // each open descriptor: its path, or its kind
  std::string cwd;
  std::string cmdline;
  std::string exe;
  std::string signals;  // the blocked, ignored and caught masks

  bool operator==(const ProcessStart&) const = default;
};

std::string descriptorKind(const std::string& target) {
  const auto bracket = target.find(":[");
  return bracket == std::string::npos ? target : target.substr(0, bracket);
}

ProcessStart processStart(pid_t pid) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  ProcessStart start;
  const std::string stat = readWhole(proc / "stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, parent, group, session;
  fields >> state >> parent >> group >> session;
  start.parentGroupSession = parent + " " + group + " " + session;
  for (const auto& entry : fs::directory_iterator(proc / "fd"))
    start.fds[std::stoi(entry.path().filename().string())] = descriptorKind(fs::read_symlink(entry.path()).string());
  start.cwd = fs::read_symlink(proc / "cwd").string();
  start.cmdline = readWhole(proc / "cmdline");
  start.exe = fs::read_symlink(proc / "exe").string();
  std::istringstream status(readWhole(proc / "status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigBlk") || line.starts_with("SigIgn") || line.starts_with("SigCgt"))
      start.signals += line + "\n";
  return start;
}

std::string describe(const ProcessStart& start) {
  std::string text = "stat " + start.parentGroupSession + "\ncwd " + start.cwd + "\nexe " + start.exe + "\n";
  for (const auto& [fd, kind] : start.fds) text += "fd " + std::to_string(fd) + " " + kind + "\n";
  return text + start.signals;
}

// Both kinds of start at their handshake, before anyone answers.
class ForkedWorkerStart : public ::testing::Test {
 protected:
  // The worker that connects to the init port next, as it stands at its init message.
  ProcessStart atHandshake(PortServer& port) {
    std::optional<PortConnection> connection = port.accept(15s);
    EXPECT_TRUE(connection.has_value()) << "no worker came to the init port";
    if (!connection) return {};
    const pid_t pid = peerPidOf(connection->fd());
    // Its init message sent, it waits for the answer: a moment both kinds reach alike.
    EXPECT_TRUE(connection->receive(10s).hasPacket());
    ProcessStart start = processStart(pid);
    m_connections.push_back(std::move(*connection));
    return start;
  }

  test::TempDir m_root{"pullvex-warm"};
  test::PullvexEnvOverride m_env{m_root.path()};
  std::vector<PortConnection> m_connections;
};

TEST_F(ForkedWorkerStart, BeginsWithTheParentDescriptorsEnvironmentAndSignalsOfASpawnedOne) {
  const std::string worker = buildWorker().string();
  SpawnPool pool(1);
  pool.useWarmWorker(worker, worker);
  ASSERT_GT(pool.warmPid(), 0);
  // Moved after the warm worker started: a new worker goes by the environment of its own
  // start. (/proc/PID/environ still shows the one the warm worker began with.)
  const fs::path runtime = m_root.path() / "moved-runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const test::ScopedEnv moved("PULLVEX_RUNTIME", runtime.string());
  auto port = PortServer::open(kInitPortName);
  ASSERT_TRUE(port.ok());
  const std::vector<std::string> args{"-q", "-O", (m_root.path() / "never.bin").string(), "http://127.0.0.1:9/none"};

  pool.submit({1, worker, {worker, "--pullvex-args-fd=3"}, args});
  const ProcessStart forked = atHandshake(port.value());
  std::vector<SpawnDone> done;
  ASSERT_TRUE(test::waitUntil(
    [&] {
      for (SpawnDone& one : pool.takeDone()) done.push_back(std::move(one));
      return !done.empty();
    },
    10s));
  ASSERT_TRUE(done.front().child.ok());
  EXPECT_EQ(pool.warmStarts(), 1U) << "the start was spawned, not forked";
  auto spawned = spawnProcess(worker, {worker, "--pullvex-args-fd=3"}, args);
  ASSERT_TRUE(spawned.ok());
  const ProcessStart plain = atHandshake(port.value());

  EXPECT_EQ(forked, plain) << "forked:\n" << describe(forked) << "spawned:\n" << describe(plain);
  EXPECT_EQ(forked.parentGroupSession.substr(0, forked.parentGroupSession.find(' ')), std::to_string(::getpid()));
  EXPECT_EQ(forked.fds.count(3), 1U) << "the init connection";
  for (ChildProcess* child : {&done.front().child.value(), &spawned.value()}) {
    EXPECT_TRUE(child->kill());
    EXPECT_TRUE(child->waitForExit(5s));
  }
}

// Segmented downloads from nginx through the engine.
class WarmSegments : public ::testing::Test {
 protected:
  static constexpr std::int64_t kFileSize = 24 * kMiB;

  void SetUp() override {
    ASSERT_TRUE(test::writePatternFile(m_docRoot.path() / "file.bin", kFileSize));
    ASSERT_TRUE(m_nginx.start()) << m_nginx.errorLog();
  }

  void useRig(fs::path warmWorkerPath = {}) {
    m_rig = std::make_unique<EngineRig>(fs::path{}, std::move(warmWorkerPath));
    ASSERT_TRUE(m_rig->ready());
    ASSERT_TRUE(m_rig->addProfile("Split", rigProfile(kSegments, 1)));
  }

  // Downloads url into a folder of its own, calling whileRunning between pumps; the
  // parent row, done and byte-exact.
  void downloadExactly(const std::string& path, const std::function<void()>& whileRunning = {}) {
    const fs::path saveDir = m_root.path() / "save";
    fs::create_directories(saveDir);
    const RowId row = m_rig->download(m_nginx.url(path), "Split", saveDir.string());
    ASSERT_NE(row, noRow);
    const DownloadEntry* parent = m_rig->list().entry(row);
    ASSERT_TRUE(m_rig->pump(
      [&] {
        if (whileRunning) whileRunning();
        return parent->finished == 1 && !m_rig->launcher().joinsPending();
      },
      90s))
      << parent->logText;
    EXPECT_EQ(parent->state, stateDone) << parent->logText;
    EXPECT_EQ(m_rig->list().childCount(row), static_cast<std::size_t>(kSegments));
    EXPECT_EQ(test::sha256OfFile(saveDir / "file.bin"), test::sha256OfPattern(0, kFileSize)) << parent->logText;
  }

  static test::NginxConfig slowServer() {
    test::NginxConfig config;
    config.slowRate = 2 * kMiB;
    return config;
  }

  static constexpr int kSegments = 32;
  test::TempDir m_root{"pullvex-warm"};
  test::PullvexEnvOverride m_env{m_root.path()};
  test::TempDir m_docRoot{"pullvex-warm-doc"};
  test::NginxServer m_nginx{m_docRoot.path(), slowServer()};
  std::unique_ptr<EngineRig> m_rig;
};

TEST_F(WarmSegments, ADownloadThroughTheWarmWorkerIsByteExact) {
  useRig();
  ASSERT_GT(m_rig->launcher().warmWorkerPid(), 0);
  downloadExactly("/file.bin");
  // The probe's worker goes on as segment 0's; every other segment's was forked.
  EXPECT_EQ(m_rig->launcher().warmStarts(), static_cast<std::uint64_t>(kSegments - 1));
  EXPECT_TRUE(m_rig->pumpUntilQuiet(10s));
}

TEST_F(WarmSegments, AWarmWorkerKilledMidRunLosesNoSegment) {
  // While the segments' starts are being asked for, and once the first it forked run:
  // what it forked goes on, what it had not is spawned.
  for (const std::uint64_t forkedBefore : {0U, 1U}) {
    SCOPED_TRACE("killed after " + std::to_string(forkedBefore) + " forks");
    useRig();
    const pid_t warm = m_rig->launcher().warmWorkerPid();
    ASSERT_GT(warm, 0);
    bool killed = false;
    downloadExactly("/slow/file.bin", [&] {
      if (killed || m_rig->launcher().queuedSegmentStarts() == 0 || m_rig->launcher().warmStarts() < forkedBefore)
        return;
      ASSERT_EQ(::kill(warm, SIGKILL), 0);
      killed = true;
    });
    EXPECT_TRUE(killed);
    EXPECT_TRUE(m_rig->pumpUntilQuiet(10s));
    m_rig.reset();
    fs::remove_all(m_root.path() / "save");
  }
}

TEST_F(WarmSegments, WithoutAWarmWorkerEverySegmentIsSpawned) {
  // None that can start, and one that ends at once without a word.
  for (const fs::path& warm : {m_root.path() / "no-such-worker", fs::path("/bin/true")}) {
    SCOPED_TRACE(warm.string());
    useRig(warm);
    downloadExactly("/file.bin");
    EXPECT_EQ(m_rig->launcher().warmStarts(), 0U);
    EXPECT_TRUE(m_rig->pumpUntilQuiet(10s));
    m_rig.reset();
    fs::remove_all(m_root.path() / "save");
  }
}

}  // namespace
}  // namespace pullvex::faults
