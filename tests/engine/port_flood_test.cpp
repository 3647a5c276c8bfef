// SPDX-License-Identifier: GPL-3.0-or-later
// The report port under a flood of local peers: held connections and peers that never
// read their replies neither fill the program's descriptors nor hold its loop, and the
// workers still get through.
#include "engine/report_port.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include "engine/launch_fixture.h"
#include "platform/open_file_limit.h"

namespace pullvex::test {
namespace {

using namespace std::chrono_literals;

class PortFloodTest : public LaunchFixture {
 protected:
  PortFloodTest() { (void)raiseOpenFileLimit(); }  // as the program does

  // A worker started after the flood still reports its download to the end.
  void expectAWorkerStillGetsThrough() {
    const std::string script = writeScript("good", "init\nconnect\nreport 78 /tmp/f\nreport 999\n");
    ASSERT_EQ(launcher->addDownload(scriptRequest(script)), AddResult::added);
    const RowId row = lastRow();
    ASSERT_TRUE(pumpUntilFinished(row));
    EXPECT_EQ(list.entry(row)->state, stateDone) << list.entry(row)->logText;
  }
};

TEST_F(PortFloodTest, HeldConnectionsOfOtherProcessesStayUnderTheirCap) {
  constexpr int kFlood = 3000;
  std::vector<PortConnection> flood;
  for (int i = 0; i < kFlood; ++i) {
    auto connection = connectPort(kReportPortName);  // one attempt: a full backlog refuses
    if (connection) flood.push_back(std::move(connection).value());
    if (i % 64 == 0) port->drain();
  }
  for (int i = 0; i < 64; ++i) port->drain();
  EXPECT_GT(flood.size(), kMaxForeignReportConnections);
  EXPECT_LE(port->connectionCount(), kMaxForeignReportConnections);
  EXPECT_GE(port->refusedConnections(), flood.size() - kMaxForeignReportConnections);
  expectAWorkerStillGetsThrough();
}

// A peer that sends reports and never reads the answers fills its socket's buffer; it is
// dropped then, instead of the loop waiting for room.
TEST_F(PortFloodTest, PeersThatNeverReadTheirRepliesAreDropped) {
  constexpr int kPeers = 50;
  constexpr int kMostReports = 20000;
  std::vector<PortConnection> peers;
  for (int i = 0; i < kPeers; ++i) {
    auto connection = connectPort(kReportPortName, 2s);
    ASSERT_TRUE(connection.ok());
    peers.push_back(std::move(connection).value());
  }
  const std::vector<std::uint8_t> report = encodeReport(WorkerReport{9, 0, 0, "x"});
  std::vector<bool> dropped(kPeers, false);
  int left = kPeers;
  for (int round = 0; round < kMostReports && left > 0; ++round) {
    for (int i = 0; i < kPeers; ++i) {
      if (dropped[static_cast<std::size_t>(i)]) continue;
      const ssize_t sent =
        ::send(peers[static_cast<std::size_t>(i)].fd(), report.data(), report.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0 && errno != EAGAIN) {
        dropped[static_cast<std::size_t>(i)] = true;  // the port closed it
        --left;
      }
    }
    port->drain();
  }
  EXPECT_EQ(left, 0) << "every peer that reads nothing is dropped";
  EXPECT_EQ(port->connectionCount(), 0u);
  expectAWorkerStillGetsThrough();
}

}  // namespace
}  // namespace pullvex::test
