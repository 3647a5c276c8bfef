// SPDX-License-Identifier: GPL-3.0-or-later
// The report port against real socket clients: the test process and fake workers.
#include "engine/report_port.h"

#include <gtest/gtest.h>

#include <ostream>

#include "engine/launch_fixture.h"

namespace pullvex::test {
namespace {

using namespace std::chrono_literals;

// Drives the report port over real connections and checks which packets reach the processing
// callback, which get an answer and which cost the sender its connection. The fixture swaps in a
// port whose callback only copies reports into a list, so no report here changes an entry through
// normal processing. Most tests connect a client, send packets, call drain so the port handles
// what has arrived, then look at the list, the refusal count and the replies. Two tests put an
// entry under the test's own process id to see what a closing connection does to it.
class ReportPortTest : public LaunchFixture {
 protected:
  // A second port over the same engine that only records, for packet-level checks.
  void SetUp() override {
    LaunchFixture::SetUp();
    // The fixture's own port is destroyed before the new one opens, so the two never exist side by
    // side. The launcher is then handed the raw pointer of the new port, which has to happen again
    // whenever the port is replaced.
    port.reset();
    auto opened =
      ReportPort::open(engine, [this](Engine&, const WorkerReport& report) { processed.push_back(report); });
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    port = std::move(opened).value();
    launcher->setReportPort(port.get());
  }

  PortConnection connectClient() {
    auto connection = connectPort(kReportPortName, 2s);
    // A function that returns a value cannot use ASSERT, so a failed connect is only recorded here
    // and the value is still taken on the next line.
    EXPECT_TRUE(connection.ok());
    return std::move(connection).value();
  }

  std::vector<WorkerReport> processed;
};

TEST_F(ReportPortTest, AnswersEachReportAndProcessesThemInOrderOfArrival) {
  PortConnection client = connectClient();
  for (int kind = 1; kind <= 3; ++kind) {
    ASSERT_TRUE(client.send(encodeReport(WorkerReport{kind, 0, 7, "t" + std::to_string(kind)})));
  }
  // All three packets are already queued when the port first runs, so this one call has to keep
  // their order and leave three replies for the client to read.
  port->drain();
  ASSERT_EQ(processed.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(processed[i].kind, i + 1);
    EXPECT_EQ(processed[i].reportText, "t" + std::to_string(i + 1));
    ReceiveResult reply = client.receive(1s);
    ASSERT_TRUE(reply.hasPacket());
    EXPECT_TRUE(isReportReply(reply.packet));
  }
}

struct BadPacket {
  const char* name;
  std::vector<std::uint8_t> bytes;
  friend void PrintTo(const BadPacket& value, std::ostream* out) { *out << value.name; }
};

std::vector<std::uint8_t> reportWithText(std::size_t length) {
  return encodeReport(WorkerReport{9, 0, 1, std::string(length, 'x')});
}

class BadPacketTest : public ReportPortTest, public ::testing::WithParamInterface<BadPacket> {};

// The second connection shows that a refusal stays local: the bad sender is cut off without a
// reply, while the other client can still send a report and get its answer.
TEST_P(BadPacketTest, ClosesItsConnectionAndChangesNothing) {
  PortConnection bad = connectClient();
  PortConnection good = connectClient();
  ASSERT_TRUE(bad.send(GetParam().bytes));
  port->drain();
  EXPECT_TRUE(processed.empty());
  EXPECT_EQ(port->refusedPackets(), 1u);
  EXPECT_EQ(bad.receive(1s).status, ReceiveStatus::Closed) << "no answer, the connection is closed";

  ASSERT_TRUE(good.send(encodeReport(WorkerReport{999, 0, 1, ""})));
  port->drain();
  ASSERT_EQ(processed.size(), 1u);
  EXPECT_TRUE(good.receive(1s).hasPacket());
}

INSTANTIATE_TEST_SUITE_P(Packets, BadPacketTest,
                         ::testing::Values(BadPacket{"ForeignMagic", {'N', 'O', 'P', 'E', 0, 0, 0, 0}},
                                           BadPacket{"Truncated",
                                                     [] {
                                                       // Starts from a well-formed packet and drops its
                                                       // last byte, so only the length is wrong and not the
                                                       // start of the packet.
                                                       auto bytes = encodeReport(WorkerReport{9, 0, 1, "abc"});
                                                       bytes.pop_back();
                                                       return bytes;
                                                     }()},
                                           BadPacket{"TrailingBytes",
                                                     [] {
                                                       auto bytes = encodeReport(WorkerReport{9, 0, 1, "abc"});
                                                       bytes.push_back(0);
                                                       return bytes;
                                                     }()},
                                           BadPacket{"TextOver64KiB", reportWithText(64 * 1024 + 1)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The upper edge of the text limit: 65536 bytes are accepted here, while the table above has 65537
// refused.
TEST_F(ReportPortTest, TextOfExactly64KiBIsTaken) {
  PortConnection client = connectClient();
  ASSERT_TRUE(client.send(reportWithText(64 * 1024)));
  port->drain();
  ASSERT_EQ(processed.size(), 1u);
  EXPECT_EQ(processed[0].reportText.size(), 64u * 1024u);
}

TEST_F(ReportPortTest, ForeignPacketFromAWorkerLeavesItsEntryAlone) {
  const std::string records = tmp.file("records");
  const std::string script = writeScript("foreign", "record " + records + "\ninit\nconnect\nforeign\nhang\n");
  ASSERT_EQ(launcher->addDownload(scriptRequest(script)), AddResult::added);
  const DownloadEntry& entry = *list.entry(lastRow());
  const std::string logBefore = entry.logText;
  // The fake worker writes this file once it sees its connection closed, so the wait ends only
  // after the refusal has taken effect. Its script then hangs, and the entry must still count as
  // running.
  ASSERT_TRUE(pump([&] { return readFile(records + ".foreign") == "closed\n"; }));
  EXPECT_EQ(port->refusedPackets(), 1u);
  EXPECT_TRUE(processed.empty());
  EXPECT_EQ(entry.state, stateWorking);
  EXPECT_EQ(entry.running, 1);
  EXPECT_EQ(entry.logText, logBefore);
}

TEST_F(ReportPortTest, BrokenConnectionOfARunningEntryMarksItFailed) {
  // The test process plays the worker: its pid is the entry's worker.
  auto entry = std::make_unique<DownloadEntry>();
  entry->downloadId = 5;
  entry->running = 1;
  entry->state = stateWorking;
  entry->workerTask = static_cast<std::int32_t>(::getpid());
  const RowId row = list.insertRow(std::move(entry));
  {
    // This report is the only packet that names download 5 on the connection. Leaving the block
    // destroys the client and closes the connection without a final report, which is what must
    // fail the entry.
    PortConnection client = connectClient();
    ASSERT_TRUE(client.send(encodeReport(WorkerReport{78, 0, 5, "/tmp/f"})));
    port->drain();
  }
  ASSERT_TRUE(pump([&] { return list.entry(row)->running == 0; }, 15s));
  EXPECT_EQ(list.entry(row)->state, stateFailed);
  EXPECT_TRUE(logHas(*list.entry(row), "report connection broke")) << list.entry(row)->logText;
}

TEST_F(ReportPortTest, ClosingAfterTheFinalReportIsANormalEnd) {
  auto entry = std::make_unique<DownloadEntry>();
  entry->downloadId = 5;
  entry->running = 1;
  entry->state = stateWorking;
  entry->workerTask = static_cast<std::int32_t>(::getpid());
  const RowId row = list.insertRow(std::move(entry));
  {
    PortConnection client = connectClient();
    ASSERT_TRUE(client.send(encodeReport(WorkerReport{999, 0, 5, ""})));
    port->drain();
  }
  // The client is gone by now, so this second pass gives the port a chance to notice the close.
  // Because 999 came first, no breakage may be logged.
  port->drain();
  EXPECT_EQ(list.entry(row)->state, stateWorking) << "the recording processor does not finish it";
  EXPECT_FALSE(logHas(*list.entry(row), "broke"));
}

TEST_F(ReportPortTest, ShutdownAnswersWaitingReportsWithoutProcessing) {
  PortConnection client = connectClient();
  port->drain();  // accepted
  ASSERT_TRUE(client.send(encodeReport(WorkerReport{9, 0, 1, "late"})));
  // Nothing has drained the port since the packet was sent, so the report is still waiting. The
  // client gets its reply although the callback never sees the report.
  port->replyAllUnprocessed();
  EXPECT_TRUE(processed.empty());
  EXPECT_TRUE(client.receive(1s).hasPacket());
}

}  // namespace
}  // namespace pullvex::test
