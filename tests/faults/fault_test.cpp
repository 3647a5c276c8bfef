// SPDX-License-Identifier: GPL-3.0-or-later
// Faults with real processes and real servers: connections dropped at random offsets
// under segmented downloads, a worker killed with SIGKILL, and the program itself
// killed with SIGKILL while it downloads.
//
// PULLVEX_FAULT_DOWNLOADS sets how many seeded segmented downloads the drop test runs
// (default 20, so the ordinary suite stays quick; scripts/faults.sh runs 100), and
// PULLVEX_FAULT_SEED the first seed (default 1).
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "faults/dropping_relay.h"
#include "faults/engine_rig.h"
#include "platform/message_port.h"
#include "platform/worker_messages.h"
#include "profiles/profile_file.h"
#include "queue/url_list_file.h"
#include "servers/test_servers.h"
#include "app/settings_file.h"
#include "support/test_support.h"

extern char** environ;

namespace pullvex::faults {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kMiB = 1024 * 1024;

int envNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

std::vector<fs::path> blockFiles(const fs::path& dir) {
  std::vector<fs::path> blocks;
  for (const auto& file : fs::directory_iterator(dir)) {
    if (file.path().filename().string().find(".block.") != std::string::npos) blocks.push_back(file.path());
  }
  return blocks;
}

// "name size" per file, for failure messages.
std::string listing(const fs::path& dir) {
  std::string text;
  for (const auto& file : fs::directory_iterator(dir)) {
    text +=
      file.path().filename().string() + " " + std::to_string(file.is_regular_file() ? file.file_size() : 0) + "\n";
  }
  return text;
}

std::int64_t sizeOrZero(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

// The first byte of each "Range: bytes=A-B" the clients asked for.
std::multiset<std::int64_t> requestedRangeStarts(const std::vector<std::string>& requests) {
  static const std::regex range("\r\n[Rr]ange: *bytes=([0-9]+)-");
  std::multiset<std::int64_t> starts;
  for (const auto& request : requests) {
    std::smatch match;
    if (std::regex_search(request, match, range)) starts.insert(std::stoll(match[1].str()));
  }
  return starts;
}

// ---------------------------------------------------------------------------------
// Connections dropped at random offsets during segmented downloads.

class DroppedConnections : public ::testing::Test {
 protected:
  static constexpr std::int64_t kFileSize = 64 * kMiB;
  static constexpr int kSegments = 16;

  void SetUp() override {
    ASSERT_TRUE(test::writePatternFile(m_docRoot.path() / "big.bin", kFileSize));
    ASSERT_TRUE(m_nginx.start()) << m_nginx.errorLog();
    m_relay = std::make_unique<DroppingRelay>(m_nginx.port());
    ASSERT_TRUE(m_relay->start());
    m_rig = std::make_unique<EngineRig>();
    ASSERT_TRUE(m_rig->ready());
    // Each worker tries once: a cut fails its segment, and Start must finish the rest.
    ASSERT_TRUE(m_rig->addProfile("Once", rigProfile(kSegments, 1)));
    // Each worker tries again by itself, continuing its block file.
    ASSERT_TRUE(m_rig->addProfile("Retrying", rigProfile(kSegments, 8)));
  }

  void TearDown() override {
    m_rig.reset();
    if (m_relay) m_relay->stop();
  }

  // True when the row's segments and workers are all at rest (a split parent whose
  // segment failed stays marked as running until the segment is started again).
  bool atRest(RowId parent) {
    if (m_rig->launcher().registry().size() != 0 || m_rig->launcher().joinsPending()) return false;
    bool running = false;
    for (RowId child : m_rig->list().children(parent)) running = running || m_rig->list().entry(child)->running == 1;
    const DownloadEntry* entry = m_rig->list().entry(parent);
    const bool splitParentWaits = entry->segMode == segModeSplit && !m_rig->list().children(parent).empty();
    return !running && (entry->running == 0 || splitParentWaits);
  }

  bool pumpUntilAtRest(RowId parent) {
    return m_rig->pump([&] { return atRest(parent); }, 120s);
  }

  test::TempDir m_root{"pullvex-faults"};
  test::PullvexEnvOverride m_env{m_root.path()};
  test::TempDir m_docRoot{"pullvex-faults-doc"};
  test::NginxServer m_nginx{m_docRoot.path()};
  std::unique_ptr<DroppingRelay> m_relay;
  std::unique_ptr<EngineRig> m_rig;
  const std::string m_sha = test::sha256OfPattern(0, kFileSize);
};

TEST_F(DroppedConnections, EveryJoinedFileIsWholeBlocksStayUntilThenAndStartFetchesTheRest) {
  const int count = envNumber("PULLVEX_FAULT_DOWNLOADS", 20);
  const int firstSeed = envNumber("PULLVEX_FAULT_SEED", 1);
  int cutTotal = 0, restarted = 0, wholeFirstTime = 0;
  for (int seed = firstSeed; seed < firstSeed + count; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const fs::path saveDir = m_root.path() / ("dl-" + std::to_string(seed));
    fs::create_directories(saveDir);
    const fs::path target = saveDir / "big.bin";

    // Cuts anywhere in a segment's reply, headers included.
    m_relay->setCuts({static_cast<std::uint64_t>(seed), 0.3, kFileSize / kSegments + 512});
    m_relay->resetRecord();
    const RowId row = m_rig->download(m_relay->url("/big.bin"), seed % 2 ? "Once" : "Retrying", saveDir.string());
    ASSERT_NE(row, noRow);
    ASSERT_TRUE(pumpUntilAtRest(row)) << "the download never came to rest";
    cutTotal += m_relay->cutConnections();

    DownloadEntry* parent = m_rig->list().entry(row);
    if (parent->state == stateDone) {
      ++wholeFirstTime;
    } else {
      // Failed: no joined file, and the blocks of the finished segments are kept whole.
      EXPECT_FALSE(fs::exists(target));
      std::vector<RowId> failedSegments;
      std::multiset<std::int64_t> nextBytes;  // where each failed segment's block ends
      for (RowId child : m_rig->list().children(row)) {
        const DownloadEntry& segment = *m_rig->list().entry(child);
        const fs::path block = saveDir / ("big.bin.block." + std::to_string(segment.segIndex));
        const std::int64_t length = segment.segLast - segment.segFirst + 1;
        if (segment.state == stateDone) {
          EXPECT_EQ(sizeOrZero(block), length) << block;
        } else {
          EXPECT_EQ(segment.state, stateFailed) << block;
          EXPECT_LE(sizeOrZero(block), length) << block;
          failedSegments.push_back(child);
          nextBytes.insert(segment.segFirst - 1 + sizeOrZero(block));
        }
      }
      // Start again with an honest connection: each failed segment (or, when the probe
      // itself was cut, the download) starts once more.
      m_relay->setCuts({});
      m_relay->resetRecord();
      ++restarted;
      if (failedSegments.empty()) {
        EXPECT_EQ(m_rig->start(row), 0);
      } else {
        for (RowId child : failedSegments) EXPECT_EQ(m_rig->start(child), 0);
      }
      ASSERT_TRUE(pumpUntilAtRest(row)) << "the restart never came to rest";
      parent = m_rig->list().entry(row);
      if (!failedSegments.empty()) {
        EXPECT_EQ(requestedRangeStarts(m_relay->requests()), nextBytes) << "the restart fetched more than was missing";
      }
    }
    ASSERT_EQ(parent->state, stateDone) << parent->logText;
    EXPECT_EQ(test::sha256OfFile(target), m_sha);
    EXPECT_TRUE(blockFiles(saveDir).empty()) << "block files left after success";
    fs::remove_all(saveDir);
  }
  std::cout << "[ faults   ] " << count << " downloads of 64 MiB in 16 segments, " << cutTotal << " connections cut, "
            << wholeFirstTime << " whole at once, " << restarted << " finished by Start\n";
  RecordProperty("cut_connections", cutTotal);
}

// Every segment is cut a little after 1 MiB of its reply (the probe's one-byte answer is
// never cut): Start on each failed segment must ask only for the bytes its block lacks.
TEST_F(DroppedConnections, StartingAFailedSegmentAsksOnlyForTheBytesItsBlockLacks) {
  const fs::path saveDir = m_root.path() / "resume";
  fs::create_directories(saveDir);
  m_relay->setCuts({7, 1.0, kMiB + 4096, kMiB});
  const RowId row = m_rig->download(m_relay->url("/big.bin"), "Once", saveDir.string());
  ASSERT_NE(row, noRow);
  ASSERT_TRUE(pumpUntilAtRest(row));
  ASSERT_EQ(m_rig->list().childCount(row), kSegments);

  std::multiset<std::int64_t> expected;
  for (RowId child : m_rig->list().children(row)) {
    const DownloadEntry& segment = *m_rig->list().entry(child);
    ASSERT_EQ(segment.state, stateFailed);
    const std::int64_t kept = sizeOrZero(saveDir / ("big.bin.block." + std::to_string(segment.segIndex)));
    EXPECT_GT(kept, 0) << "segment " << segment.segIndex << " kept nothing of its first MiB";
    expected.insert(segment.segFirst - 1 + kept);
  }
  m_relay->setCuts({});
  m_relay->resetRecord();
  for (RowId child : m_rig->list().children(row)) EXPECT_EQ(m_rig->start(child), 0);
  ASSERT_TRUE(pumpUntilAtRest(row));
  EXPECT_EQ(m_rig->list().entry(row)->state, stateDone);
  EXPECT_EQ(test::sha256OfFile(saveDir / "big.bin"), m_sha);
  EXPECT_EQ(requestedRangeStarts(m_relay->requests()), expected)
    << "the restarted segments asked for bytes their block files already held";
  EXPECT_LT(m_relay->replyBytes(), kFileSize - static_cast<std::int64_t>(kSegments) * kMiB / 2)
    << "the restart fetched more than what was missing";
}

// ---------------------------------------------------------------------------------
// A worker killed with SIGKILL in the middle of its transfer.

class KilledWorker : public ::testing::Test {
 protected:
  static constexpr std::int64_t kFileSize = 24 * kMiB;

  void SetUp() override {
    ASSERT_TRUE(test::writePatternFile(m_docRoot.path() / "file.bin", kFileSize));
    ASSERT_TRUE(m_nginx.start()) << m_nginx.errorLog();
    m_rig = std::make_unique<EngineRig>();
    ASSERT_TRUE(m_rig->ready());
    ASSERT_TRUE(m_rig->addProfile("Plain", rigProfile(0, 1)));
    ASSERT_TRUE(m_rig->addProfile("Split", rigProfile(4, 1)));
  }

  static test::NginxConfig slowServer() {
    test::NginxConfig config;
    config.slowRate = 4 * kMiB;
    return config;
  }

  // Kills the worker of row once it has written something, and the time until the row
  // shows the failure.
  std::chrono::milliseconds killAndTimeFailure(RowId row) {
    DownloadEntry* entry = m_rig->list().entry(row);
    EXPECT_TRUE(m_rig->pump([&] { return entry->doneBytes > 0; }, 20s)) << "no progress before the kill";
    const std::int32_t pid = entry->workerTask;
    EXPECT_GT(pid, 0);
    const auto killedAt = std::chrono::steady_clock::now();
    EXPECT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_TRUE(m_rig->pump([&] { return entry->state == stateFailed; }, 15s)) << "not failed within 15 s";
    EXPECT_EQ(entry->running, 0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killedAt);
  }

  test::TempDir m_root{"pullvex-faults"};
  test::PullvexEnvOverride m_env{m_root.path()};
  test::TempDir m_docRoot{"pullvex-faults-doc"};
  test::NginxServer m_nginx{m_docRoot.path(), slowServer()};
  std::unique_ptr<EngineRig> m_rig;
};

TEST_F(KilledWorker, ThePlainRowFailsAtOnceAndStartCompletesIt) {
  const fs::path saveDir = m_root.path() / "plain";
  fs::create_directories(saveDir);
  const RowId row = m_rig->download(m_nginx.url("/slow/file.bin"), "Plain", saveDir.string());
  ASSERT_NE(row, noRow);
  const auto took = killAndTimeFailure(row);
  std::cout << "[ faults   ] killed worker's row failed after " << took.count() << " ms\n";

  EXPECT_EQ(m_rig->start(row), 0);
  const DownloadEntry* entry = m_rig->list().entry(row);
  ASSERT_TRUE(m_rig->pump([&] { return entry->finished == 1; }, 30s));
  EXPECT_EQ(entry->state, stateDone) << entry->logText;
  EXPECT_EQ(test::sha256OfFile(saveDir / "file.bin"), test::sha256OfPattern(0, kFileSize))
    << listing(saveDir) << entry->logText;
}

TEST_F(KilledWorker, TheSegmentFailsAtOnceAndStartingItJoinsTheWholeFile) {
  const fs::path saveDir = m_root.path() / "split";
  fs::create_directories(saveDir);
  const RowId row = m_rig->download(m_nginx.url("/slow/file.bin"), "Split", saveDir.string());
  ASSERT_NE(row, noRow);
  ASSERT_TRUE(m_rig->pump([&] { return m_rig->list().childCount(row) == 4; }, 20s));
  const RowId segmentRow = m_rig->list().childAt(row, 2);
  const auto took = killAndTimeFailure(segmentRow);
  std::cout << "[ faults   ] killed segment's row failed after " << took.count() << " ms\n";

  // The other segments finish; the download waits for the killed one.
  ASSERT_TRUE(m_rig->pump([&] { return m_rig->launcher().registry().size() == 0; }, 30s));
  EXPECT_FALSE(fs::exists(saveDir / "file.bin"));
  EXPECT_EQ(m_rig->start(segmentRow), 0);
  const DownloadEntry* parent = m_rig->list().entry(row);
  ASSERT_TRUE(m_rig->pump([&] { return parent->state == stateDone; }, 30s)) << parent->logText;
  EXPECT_EQ(test::sha256OfFile(saveDir / "file.bin"), test::sha256OfPattern(0, kFileSize));
  EXPECT_TRUE(blockFiles(saveDir).empty());
}

// A worker that Pullvex started but that finds a dead Pullvex at its handshake (killed
// between the start and the handshake: its init port is still there, nobody listens)
// must end, not fetch the file on its own as a hand-started worker would.
class OrphanedWorker : public ::testing::Test {
 protected:
  test::TempDir m_root{"pullvex-faults"};
  test::PullvexEnvOverride m_env{m_root.path()};
  test::TempDir m_docRoot{"pullvex-faults-doc"};
  test::NginxServer m_nginx{m_docRoot.path(), slowServer()};

  static test::NginxConfig slowServer() {
    test::NginxConfig config;
    config.slowRate = 1 * kMiB;
    return config;
  }
};

TEST_F(OrphanedWorker, AStaleInitPortEndsItWithoutFetchingAlone) {
  ASSERT_TRUE(test::writePatternFile(m_docRoot.path() / "file.bin", 16 * kMiB));
  ASSERT_TRUE(m_nginx.start()) << m_nginx.errorLog();
  // The socket file of a dead Pullvex: bound once, never unlinked, nobody listening.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (m_env.runtimeDir() / kInitPortName).string();
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  const fs::path saveDir = m_root.path() / "save";
  fs::create_directories(saveDir);
  const test::ProgramRun run = test::runProgram(
    {buildWorker().string(), "--pullvex-args-fd=3"}, 5s, {},
    std::vector<std::string>{"--progress=bar:force", "-t", "1", "-P", saveDir.string(), m_nginx.url("/slow/file.bin")});
  EXPECT_FALSE(run.timedOut) << "the worker went on downloading with nobody to report to";
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_TRUE(fs::is_empty(saveDir)) << listing(saveDir);
}

// ---------------------------------------------------------------------------------
// Other processes of the user at PullvexInitP while hundreds of segments start: workers
// run by hand as command-line downloaders, and a peer that connects and sends an init
// message whenever the port is there. Neither may cost a segment its handshake, and
// the hand-run workers fetch their files alone.
class InitPortPeers : public ::testing::Test {
 protected:
  static constexpr int kSegments = 999;
  static constexpr std::int64_t kFileSize = kSegments * 16 * 1024 + 11;
  static constexpr int kHandRunWorkers = 24;

  void SetUp() override {
    ASSERT_TRUE(test::writePatternFile(m_docRoot.path() / "split.bin", kFileSize));
    ASSERT_TRUE(test::writePatternFile(m_docRoot.path() / "alone.bin", 512 * 1024));
    ASSERT_TRUE(m_nginx.start()) << m_nginx.errorLog();
    ASSERT_TRUE(m_rig.ready());
    // Retries cover the test server's own hiccups under 999 connections; a lost
    // handshake is never retried.
    ASSERT_TRUE(m_rig.addProfile("Split", rigProfile(kSegments, 4)));
  }

  // Connects and sends an init message with its own pid whenever it can, keeping the
  // last connections open, until stopped; counts the answers it got.
  void runPeer() {
    std::deque<PortConnection> held;
    while (!m_stop) {
      auto connection = connectPort(kInitPortName);
      if (!connection) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      WorkerInitMessage message;
      message.workerTask = static_cast<std::int32_t>(::getpid());
      if (connection.value().send(encodeInitMessage(message))) ++m_peerConnections;
      held.push_back(std::move(connection).value());
      if (held.size() > 64) held.pop_front();
      for (PortConnection& open : held) {
        if (open.receive(0ms).hasPacket()) ++m_peerAnswers;
      }
    }
  }

  test::TempDir m_root{"pullvex-init-peers"};
  test::PullvexEnvOverride m_env{m_root.path()};
  test::TempDir m_docRoot{"pullvex-init-peers-doc"};
  test::NginxServer m_nginx{m_docRoot.path()};
  EngineRig m_rig;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_peerConnections{0};
  std::atomic<int> m_peerAnswers{0};
};

TEST_F(InitPortPeers, NeitherAHandRunWorkerNorAConnectingPeerCostsASegmentItsHandshake) {
  const fs::path saveDir = m_root.path() / "split";
  fs::create_directories(saveDir);
  std::thread peer([this] { runPeer(); });
  std::vector<test::ProgramRun> handRuns(kHandRunWorkers);
  std::vector<std::thread> handRunners;
  const RowId row = m_rig.download(m_nginx.url("/split.bin"), "Split", saveDir.string());
  ASSERT_NE(row, noRow);
  for (int i = 0; i < kHandRunWorkers; ++i) {
    const fs::path dir = m_root.path() / ("alone-" + std::to_string(i));
    fs::create_directories(dir);
    handRunners.emplace_back([&, i, dir] {
      // Staggered over the segment starts.
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));
      handRuns[static_cast<std::size_t>(i)] =
        test::runProgram({buildWorker().string(), "-q", "-t", "1", "-P", dir.string(), m_nginx.url("/alone.bin")}, 60s);
    });
  }
  const DownloadEntry* parent = m_rig.list().entry(row);
  const bool settled = m_rig.pump([&] { return parent->state == stateDone || !m_rig.anyRowRunning(); }, 180s);
  m_stop = true;
  peer.join();
  for (std::thread& runner : handRunners) runner.join();
  ASSERT_TRUE(settled);
  ASSERT_TRUE(m_rig.pumpUntilQuiet(60s));

  int failedSegments = 0;
  for (const RowId child : m_rig.list().children(row)) {
    const DownloadEntry& segment = *m_rig.list().entry(child);
    if (segment.state != stateFailed) continue;
    if (++failedSegments <= 3) ADD_FAILURE() << "segment " << segment.segIndex << ": " << segment.logText;
  }
  std::cout << "[ faults   ] " << m_peerConnections << " peer connections, " << failedSegments << " failed segments of "
            << kSegments << "\n";
  EXPECT_GT(m_peerConnections, 0) << "the peer never reached the port";
  EXPECT_EQ(m_peerAnswers, 0) << "a peer was answered";
  EXPECT_EQ(failedSegments, 0);
  EXPECT_EQ(parent->state, stateDone) << parent->logText.substr(0, 4000);
  EXPECT_EQ(test::sha256OfFile(saveDir / "split.bin"), test::sha256OfPattern(0, kFileSize)) << listing(saveDir);
  EXPECT_TRUE(m_rig.views().errors.empty()) << m_rig.views().errors.front();
  for (int i = 0; i < kHandRunWorkers; ++i) {
    const test::ProgramRun& run = handRuns[static_cast<std::size_t>(i)];
    EXPECT_EQ(run.exitStatus, 0) << "hand-run worker " << i << ": " << run.stderrText;
    EXPECT_EQ(test::sha256OfFile(m_root.path() / ("alone-" + std::to_string(i)) / "alone.bin"),
              test::sha256OfPattern(0, 512 * 1024));
  }
}

// ---------------------------------------------------------------------------------
// The program killed with SIGKILL while its workers download.

// pullvex in the background, offscreen, with the environment of the test.
class PullvexProcess {
 public:
  explicit PullvexProcess(const fs::path& logDir) {
    const std::string program = (test::progDir() / "pullvex").string();
    const std::string log = (logDir / "pullvex.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PullvexProcess() {
    if (m_pid > 0 && !m_ended) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  PullvexProcess(const PullvexProcess&) = delete;
  PullvexProcess& operator=(const PullvexProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return m_pid; }
  void signal(int number) const { ::kill(m_pid, number); }
  // True when it ended within the time.
  bool waitForEnd(std::chrono::milliseconds timeout) {
    m_ended = test::waitUntil([&] { return ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, timeout);
    return m_ended;
  }

 private:
  pid_t m_pid = -1;
  bool m_ended = false;
};

// A process counts as running until it is gone or a zombie.
bool processRuns(pid_t pid) {
  // readFile takes a process that ends while it is read as gone.
  const std::string text = test::readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& dir : fs::directory_iterator("/proc")) {
    const std::string name = dir.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = test::readFile(dir.path() / "stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent && state != 'Z') {
      children.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return children;
}

class KilledProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(test::progDir() / "pullvex")) << "no pullvex program in this build";
    ASSERT_TRUE(test::writePatternFile(m_docRoot.path() / "file.bin", 32 * kMiB));
    ASSERT_TRUE(m_nginx.start()) << m_nginx.errorLog();
    // Settings that name one segmented profile, in both drawers.
    MessageTable messages;
    QuietViews errors;
    ASSERT_EQ(saveProfile(rigProfile(4, 1), "Split", true, messages, errors), ProfileFileStatus::ok);
    const SettingsDirs dirs{(m_env.envDir() / "Pullvex").string(), (m_env.envarcDir() / "Pullvex").string()};
    const std::vector<std::string> names{"Split"};
    ASSERT_TRUE(storeSettings(dirs, ProgramSettings{}, names, StoreMode::save).envWritten);
  }

  // Sends one scripting command line; the result code, or -1 without an answer.
  int command(const std::string& line) {
    auto connection = connectPort(kScriptPortName, 15s);
    if (!connection.ok()) return -1;
    PortConnection port = std::move(connection).value();
    if (!port.send(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size())).ok()) return -1;
    const ReceiveResult answer = port.receive(15s);
    if (!answer.hasPacket()) return -1;
    return std::atoi(std::string(answer.packet.begin(), answer.packet.end()).c_str());
  }

  std::string download(const std::string& name) {
    const fs::path dir = m_root.path() / name;
    fs::create_directories(dir);
    return "DOWNLOAD URL=" + m_nginx.url("/slow/file.bin") + " CONFIG=Split SAVEDIR=" + dir.string();
  }

  fs::path urlList() const { return m_env.envarcDir() / "Pullvex" / "Url.list"; }
  std::vector<DownloadEntry> storedQueue() const {
    const std::string bytes = test::readFile(urlList());
    return decodeUrlList(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }

  static test::NginxConfig slowServer() {
    test::NginxConfig config;
    config.slowRate = 1 * kMiB;
    return config;
  }

  test::TempDir m_root{"pullvex-faults"};
  test::PullvexEnvOverride m_env{m_root.path()};
  test::ScopedEnv m_offscreen{"QT_QPA_PLATFORM", "offscreen"};
  test::TempDir m_docRoot{"pullvex-faults-doc"};
  test::NginxServer m_nginx{m_docRoot.path(), slowServer()};
};

// The queue of a session that is killed is the one it saved shortly after its last
// change; its workers end with it (within a generous bound: the kernel's parent-death
// signal, not a timer, ends them).
TEST_F(KilledProgram, NoWorkerOutlivesItAndItsQueueAsSavedAfterTheLastAddLoads) {
  {
    // A first session that quits normally: its queue is saved at the quit.
    PullvexProcess first(m_root.path());
    ASSERT_GT(first.pid(), 0);
    const int code = command(download("first-a"));
    ASSERT_NE(code, -1) << "pullvex answered no scripting command";
    ASSERT_EQ(code, 0);
    ASSERT_EQ(command(download("first-b")), 0);
    first.signal(SIGTERM);
    ASSERT_TRUE(first.waitForEnd(15s));
  }
  ASSERT_EQ(storedQueue().size(), 2u);

  PullvexProcess second(m_root.path());
  ASSERT_GT(second.pid(), 0);
  ASSERT_EQ(command(download("second-a")), 0);
  ASSERT_EQ(command(download("second-b")), 0);
  std::vector<pid_t> workers;
  ASSERT_TRUE(test::waitUntil(
    [&] {
      workers = childrenOf(second.pid());
      return workers.size() >= 8;  // both downloads split into 4 segments
    },
    20s))
    << "the downloads did not split (" << workers.size() << " workers)";
  // Without a quit the file still gets the two new downloads, shortly after they came.
  ASSERT_TRUE(test::waitUntil([&] { return storedQueue().size() == 4u; }, 20s))
    << "the queue was not saved after the adds: " << storedQueue().size() << " rows";

  const auto killedAt = std::chrono::steady_clock::now();
  second.signal(SIGKILL);
  ASSERT_TRUE(second.waitForEnd(15s));
  const bool allGone =
    test::waitUntil([&] { return std::none_of(workers.begin(), workers.end(), processRuns); }, 10s, 5ms);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killedAt);
  std::string survivors;
  for (pid_t pid : workers) {
    if (!processRuns(pid)) continue;
    survivors += "\n" + test::readFile("/proc/" + std::to_string(pid) + "/stat") +
                 " wchan=" + test::readFile("/proc/" + std::to_string(pid) + "/wchan") +
                 " syscall=" + test::readFile("/proc/" + std::to_string(pid) + "/syscall");
    std::error_code ignored;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
      survivors += " fd" + fd.path().filename().string() + "=" + fs::read_symlink(fd.path(), ignored).string();
    }
    ::kill(pid, SIGKILL);
  }
  EXPECT_TRUE(allGone) << "a worker still ran 10 s after pullvex was killed:" << survivors;
  std::cout << "[ faults   ] " << workers.size() << " workers gone " << took.count() << " ms after pullvex\n";

  // The file is whole, holds all four downloads, and a new start loads them.
  const std::string bytes = test::readFile(urlList());
  ASSERT_TRUE(readUrlListContents(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())).whole);
  const std::vector<DownloadEntry> stored = storedQueue();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_NE(stored[3].saveDir.find("second-b"), std::string::npos) << stored[3].saveDir;
  PullvexProcess third(m_root.path());
  ASSERT_GT(third.pid(), 0);
  ASSERT_TRUE(test::waitUntil([&] { return fs::exists(m_env.runtimeDir() / kReportPortName); }, 15s));
  third.signal(SIGTERM);
  ASSERT_TRUE(third.waitForEnd(15s));
  EXPECT_EQ(storedQueue().size(), 4u);
}

// A hostile server's 64 KiB status reason, and a local peer that floods one download
// with 60 KiB reports: the download shows the texts cut and keeps a bounded log.
class HostilePeers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_rig.ready());
    ASSERT_TRUE(m_rig.addProfile("Plain", rigProfile(0, 1)));
    ASSERT_TRUE(m_server.start());
    fs::create_directories(m_saveDir);
  }

  test::TempDir m_root{"pullvex-hostile"};
  test::PullvexEnvOverride m_env{m_root.path()};
  fs::path m_saveDir = m_root.path() / "save";
  test::FaultServer m_server;
  EngineRig m_rig;
};

TEST_F(HostilePeers, AServersLongReasonIsShownCutAndAReportFloodKeepsABoundedLog) {
  test::FaultRoute hostile;
  hostile.fault = test::Fault::Status;
  hostile.status = 503;
  hostile.reason = std::string(64 * 1024, 'R');
  m_server.setRoute("/hostile", hostile);
  const RowId failed = m_rig.download(m_server.url("/hostile"), "Plain", m_saveDir.string());
  ASSERT_NE(failed, noRow);
  ASSERT_TRUE(m_rig.pumpUntilQuiet(30s));
  const DownloadEntry& failedEntry = *m_rig.list().entry(failed);
  EXPECT_EQ(failedEntry.state, stateFailed) << failedEntry.logText.substr(0, 2000);
  EXPECT_NE(failedEntry.logText.find(" more bytes cut]"), std::string::npos) << failedEntry.logText.substr(0, 2000);
  std::size_t longest = 0;
  for (std::size_t at = 0; at < failedEntry.logText.size();) {
    const std::size_t end = std::min(failedEntry.logText.find('\n', at), failedEntry.logText.size());
    longest = std::max(longest, end - at);
    at = end + 1;
  }
  EXPECT_LE(longest, 4096u + 64u);

  test::FaultRoute stall;
  stall.body = std::string(100000, 's');
  stall.fault = test::Fault::Stall;
  stall.at = 1000;
  stall.stall = 60s;
  m_server.setRoute("/stall", stall);
  const RowId flooded = m_rig.download(m_server.url("/stall"), "Plain", m_saveDir.string());
  ASSERT_NE(flooded, noRow);
  const std::int32_t downloadId = m_rig.list().entry(flooded)->downloadId;
  auto connection = connectPort(kReportPortName, 5s);
  ASSERT_TRUE(connection.ok());
  PortConnection peer = std::move(connection).value();
  constexpr int kFlood = 3000;
  const std::string text(60 * 1024, 'F');
  for (int i = 0; i < kFlood; ++i) {
    ASSERT_TRUE(peer.send(encodeReport(WorkerReport{281, 0, static_cast<std::uint32_t>(downloadId), "Flood"})).ok());
    ASSERT_TRUE(m_rig.pump([&] { return peer.receive(0ms).hasPacket(); }, 10s));
    ASSERT_TRUE(peer.send(encodeReport(WorkerReport{282, 0, static_cast<std::uint32_t>(downloadId), text})).ok());
    ASSERT_TRUE(m_rig.pump([&] { return peer.receive(0ms).hasPacket(); }, 10s));
  }
  ASSERT_TRUE(m_rig.pump([] { return true; }, 1s));
  const DownloadEntry& entry = *m_rig.list().entry(flooded);
  EXPECT_LE(entry.logText.size(), std::size_t{1} << 20);
  EXPECT_LE(entry.lineText.size(), 4096u + 64u);
  EXPECT_NE(entry.logText.find(" earlier lines dropped]"), std::string::npos);
  EXPECT_EQ(entry.logText.substr(entry.logText.rfind('\n') + 1, 7), "Flood: ");
}

}  // namespace
}  // namespace pullvex::faults
