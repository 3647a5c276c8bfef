// SPDX-License-Identifier: GPL-3.0-or-later
// The queue running itself with the real worker against the fault server: at most N
// at a time (counted by the server), Stop queue, a failure between good rows, and the
// retry rule for network failures.
#include "queue/queue_runner.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/download_entry.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "faults/engine_rig.h"
#include "servers/test_servers.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Byte i is (7 * i + 31 * n) % 251, so both the place in the file and the file's number show in
// the content: n = 0 begins 0, 7, 14 and n = 1 begins 31, 38, 45. The pattern repeats after 251
// bytes, which does not divide 4096, so a swapped, lost or doubled block changes the body.
std::string bodyOf(int n, std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(n) * 31) % 251);
  return body;
}

// The search resumes behind each match, so overlapping matches count once. The part must not be
// empty: an empty one is found again at the same place and the loop does not end.
int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class QueueRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_rig.ready());
    ASSERT_TRUE(m_rig.addProfile("Plain", faults::rigProfile(0, 1)));
    ASSERT_TRUE(m_server.start());
    m_rig.engine().workerEnds = &m_queue;
    fs::create_directories(m_saveDir);
  }
  // m_queue is declared after m_rig and so destroyed before it. Clearing the pointer here keeps
  // the engine from reaching a queue that is gone while the rig is taken down.
  void TearDown() override { m_rig.engine().workerEnds = nullptr; }

  RowId queueRoute(const std::string& path, test::FaultRoute route) {
    m_server.setRoute(path, std::move(route));
    return queueUrl(m_server.url(path));
  }
  RowId queueUrl(const std::string& url) {
    const RowId row = m_rig.addToList(url, "Plain", m_saveDir.string());
    EXPECT_NE(row, noRow);
    return row;
  }
  DownloadEntry& entry(RowId row) { return *m_rig.list().entry(row); }
  int requestsFor(const std::string& path) {
    int count = 0;
    // rfind with position 0 matches only at the start of the request head, and the space after the
    // path ends it, so asking for /q1 does not count a GET of /q10.
    for (const std::string& head : m_server.requests()) count += head.rfind("GET " + path + " ", 0) == 0 ? 1 : 0;
    return count;
  }
  // The loop's share with the queue's step after each round; keeps the most rows that
  // ran at once as Pullvex saw them.
  bool run(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return m_rig.pump(
      [&] {
        // The step comes before the counts and before done(), so a condition sees the rows this
        // round started and the peak includes them.
        m_queue.step();
        m_mostRunning = std::max(m_mostRunning, m_queue.counts().running);
        return done();
      },
      timeout);
  }
  // Both halves must hold: the finished flag on the top-level rows and nothing left by the queue's
  // own count. A list without rows passes the first half, so the tests add their rows before they
  // wait.
  bool allEnded() {
    const auto& rows = m_rig.list().children(noRow);
    return std::all_of(rows.begin(), rows.end(), [&](RowId r) { return entry(r).finished == 1; }) &&
           m_queue.counts().left == 0;
  }

  // The order of these members matters. The environment is redirected into the temporary directory
  // before the rig is built, and the starter and the queue hold on to parts of the rig, so they
  // come after it and are destroyed before it.
  test::TempDir m_root{"pullvex-queue"};
  test::PullvexEnvOverride m_env{m_root.path()};
  fs::path m_saveDir = m_root.path() / "save";
  test::FaultServer m_server;
  faults::EngineRig m_rig;
  LauncherQueueStarter m_starter{m_rig.launcher()};
  // The 1000 ms are the first retry's delay. The retry test reads it back from the log as "in 1
  // s", then doubled as "in 2 s".
  QueueRunner m_queue{m_rig.engine(), m_starter, 1000ms};
  int m_mostRunning = 0;
};

TEST_F(QueueRunnerTest, TenRowsRunThreeAtATimeAndAllArriveByteExact) {
  std::vector<RowId> rows;
  for (int i = 0; i < 10; ++i) {
    test::FaultRoute route;
    route.body = bodyOf(i, 150 * 1024);
    route.delay = 800ms;  // long enough for the starts to overlap
    rows.push_back(queueRoute("/q" + std::to_string(i) + ".bin", route));
  }
  m_rig.settings().simultaneousDownloads = 3;
  m_queue.start();
  EXPECT_EQ(m_queue.counts().running, 3);
  ASSERT_TRUE(run([&] { return allEnded(); }, 120s)) << m_queue.statusText();

  EXPECT_LE(m_server.mostAtOnce(), 3);
  EXPECT_GE(m_server.mostAtOnce(), 2) << "the downloads never overlapped";
  EXPECT_LE(m_mostRunning, 3);
  EXPECT_EQ(m_server.requests().size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(entry(rows[static_cast<std::size_t>(i)]).state, stateDone)
      << entry(rows[static_cast<std::size_t>(i)]).logText;
    EXPECT_EQ(test::readFile(m_saveDir / ("q" + std::to_string(i) + ".bin")), bodyOf(i, 150 * 1024)) << i;
  }
  EXPECT_NE(m_queue.statusText().find("Queue: running, nothing waiting"), std::string::npos) << m_queue.statusText();
}

TEST_F(QueueRunnerTest, StopQueueWhileThreeRunLetsThemFinishAndStartsNothingMore) {
  std::vector<RowId> rows;
  for (int i = 0; i < 6; ++i) {
    test::FaultRoute route;
    route.body = bodyOf(i, 10 * 1024);
    route.delay = 1500ms;
    rows.push_back(queueRoute("/s" + std::to_string(i), route));
  }
  m_rig.settings().simultaneousDownloads = 3;
  m_queue.start();
  ASSERT_TRUE(run([&] { return m_queue.counts().running == 3; }, 30s));
  m_queue.stop();
  EXPECT_NE(m_queue.statusText().find("Queue: stopped"), std::string::npos);
  // The row count and the launcher's registry are both waited for, so no worker is still
  // registered when the rows are examined.
  ASSERT_TRUE(run([&] { return m_queue.counts().running == 0 && m_rig.launcher().registry().size() == 0; }, 60s));
  (void)run([] { return false; }, 300ms);  // a start would come from the rounds after the ends

  // Rows start in list order, so with a limit of 3 the first three are the ones that ran. The
  // others must look untouched: still waiting and with a download id of 0.
  for (int i = 0; i < 6; ++i) {
    const DownloadEntry& e = entry(rows[static_cast<std::size_t>(i)]);
    if (i < 3) {
      EXPECT_EQ(e.state, stateDone) << i << e.logText;
    } else {
      EXPECT_EQ(e.state, stateWaiting) << i;
      EXPECT_EQ(e.downloadId, 0) << i << " was started";
    }
  }
  EXPECT_EQ(m_server.requests().size(), 3u);
}

TEST_F(QueueRunnerTest, AFailingRowBetweenGoodOnesDoesNotHoldTheQueue) {
  test::FaultRoute good;
  good.body = bodyOf(1, 4096);
  const RowId first = queueRoute("/good1", good);
  const RowId missing = queueUrl(m_server.url("/missing"));  // no route: 404
  const RowId second = queueRoute("/good2", good);
  const RowId third = queueRoute("/good3", good);
  // With one place the rows run strictly in turn, so second and third can only start if the failed
  // row gave its place back.
  m_rig.settings().simultaneousDownloads = 1;
  m_queue.start();
  ASSERT_TRUE(run([&] { return allEnded(); }, 60s)) << m_queue.statusText();
  EXPECT_EQ(entry(first).state, stateDone);
  EXPECT_EQ(entry(missing).state, stateFailed);
  EXPECT_EQ(entry(second).state, stateDone);
  EXPECT_EQ(entry(third).state, stateDone);
  EXPECT_EQ(m_mostRunning, 1);
}

// Retries on (2 of them, the first after 1 s here): a 503 that heals is tried again and
// arrives; a refused connection is tried twice more, 1 s then 2 s later, and fails; a
// 404 is never tried again.
TEST_F(QueueRunnerTest, NetworkFailuresAreRetriedWithADoublingDelayAndA404Never) {
  test::FaultRoute flaky;
  flaky.body = bodyOf(2, 8192);
  flaky.fault = test::Fault::Status;
  flaky.status = 503;
  // Only the first request gets the 503 and the next one is served normally, which is why exactly
  // two requests are expected below.
  flaky.faultyRequests = 1;
  const RowId healing = queueRoute("/flaky", flaky);
  test::FaultRoute gone;
  gone.fault = test::Fault::Status;
  gone.status = 404;
  const RowId notFound = queueRoute("/gone", gone);
  // A port that was just found free has no listener, so the connection is refused and no request
  // reaches the fault server.
  const RowId refused = queueUrl("http://127.0.0.1:" + std::to_string(test::freeTcpPort()) + "/nothing");

  m_rig.settings().simultaneousDownloads = 3;
  m_rig.settings().queueRetries = 1;
  m_rig.settings().queueRetryCount = 2;
  m_queue.start();
  ASSERT_TRUE(run([&] { return allEnded(); }, 60s)) << m_queue.statusText();

  EXPECT_EQ(entry(healing).state, stateDone) << entry(healing).logText;
  EXPECT_EQ(requestsFor("/flaky"), 2);
  EXPECT_EQ(test::readFile(m_saveDir / "flaky"), flaky.body);
  EXPECT_NE(entry(healing).logText.find("Network failure, retry 1 of 2 in 1 s"), std::string::npos)
    << entry(healing).logText;

  EXPECT_EQ(entry(notFound).state, stateFailed);
  EXPECT_EQ(requestsFor("/gone"), 1);
  EXPECT_EQ(entry(notFound).logText.find("retry"), std::string::npos) << entry(notFound).logText;

  const std::string& refusedLog = entry(refused).logText;
  EXPECT_EQ(entry(refused).state, stateFailed);
  EXPECT_NE(refusedLog.find("Network failure, retry 1 of 2 in 1 s"), std::string::npos) << refusedLog;
  EXPECT_NE(refusedLog.find("Network failure, retry 2 of 2 in 2 s"), std::string::npos) << refusedLog;
  // Two retries mean three attempts in all: the first start, one after 1 s and one 2 s after the
  // second failure.
  EXPECT_EQ(occurrences(refusedLog, "Retrying now"), 2) << refusedLog;
}

// A retry continues the row's own file: the rest is asked for, of the version the
// first try saw, and one file arrives whole (no "cut" beside a "cut.1").
TEST_F(QueueRunnerTest, ARetryContinuesTheRowsOwnFile) {
  test::FaultRoute cut;
  cut.body = bodyOf(3, 200000);
  cut.fault = test::Fault::CloseAt;
  cut.at = 80000;
  cut.faultyRequests = 1;
  cut.etag = "\"v1\"";
  const RowId row = queueRoute("/cut", cut);
  m_rig.settings().queueRetries = 1;
  m_rig.settings().queueRetryCount = 1;
  m_queue.start();
  ASSERT_TRUE(run([&] { return allEnded(); }, 60s)) << m_queue.statusText();

  EXPECT_EQ(entry(row).state, stateDone) << entry(row).logText;
  EXPECT_EQ(test::readFile(m_saveDir / "cut"), cut.body);
  EXPECT_FALSE(fs::exists(m_saveDir / "cut.1"));
  ASSERT_EQ(requestsFor("/cut"), 2);
  const std::string retry = m_server.requests().back();
  EXPECT_NE(retry.find("ange: bytes=80000-"), std::string::npos) << retry;
  EXPECT_NE(retry.find("f-Range: \"v1\""), std::string::npos) << retry;
}

// Retries are the queue's: with the setting off, or for a row that fails while the
// queue is stopped, nothing is tried again.
TEST_F(QueueRunnerTest, WithoutTheSettingOrARunningQueueNothingIsRetried) {
  // queueRetries is not touched before this first run, so the row fails with the setting at its
  // default.
  const RowId refusedOff = queueUrl("http://127.0.0.1:" + std::to_string(test::freeTcpPort()) + "/a");
  m_queue.start();
  ASSERT_TRUE(run([&] { return allEnded(); }, 30s));
  m_queue.stop();
  // Switched on only after the stop. The second row thus fails with the setting on and the queue
  // stopped, which tests the other condition alone.
  m_rig.settings().queueRetries = 1;
  const RowId refusedStopped = queueUrl("http://127.0.0.1:" + std::to_string(test::freeTcpPort()) + "/b");
  // Started through the rig, because a stopped queue would leave the row waiting.
  ASSERT_EQ(m_rig.start(refusedStopped), 0);
  ASSERT_TRUE(run([&] { return allEnded(); }, 30s));
  (void)run([] { return false; }, 1500ms);  // past the first retry's delay
  for (const RowId row : {refusedOff, refusedStopped}) {
    EXPECT_EQ(entry(row).state, stateFailed);
    EXPECT_EQ(entry(row).logText.find("retry"), std::string::npos) << entry(row).logText;
  }
}

}  // namespace
}  // namespace pullvex
