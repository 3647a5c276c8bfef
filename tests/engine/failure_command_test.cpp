// SPDX-License-Identifier: GPL-3.0-or-later
// "Execute after failure:" runs once for every download that ends failed: one whose
// worker sent its failure report, one whose worker died or never shook hands, each
// failed segment, and the segmented download itself.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <ostream>
#include <set>
#include <string>

#include "engine/launch_fixture.h"
#include "queue/queue_commands.h"

namespace pullvex::test {
namespace {

using namespace std::chrono_literals;

constexpr int kSegments = 3;
constexpr std::int64_t kTotal = 3000;

class FailureCommandTest : public LaunchFixture {
 protected:
  void SetUp() override {
    LaunchFixture::SetUp();
    settings.runAfterFailure = 1;
    settings.failureCommand = "printf '[%s]\\n' \"$PULLVEX_SEGMENT\" >> '" + log() + "'";
  }

  [[nodiscard]] std::string log() const { return tmp.file("failure.log"); }

  // The PULLVEX_SEGMENT of each run, once there are `count` runs; a little longer, so
  // that a second run of the same download would show.
  std::multiset<std::string> runs(std::size_t count) {
    std::multiset<std::string> found;
    auto read = [&] {
      found.clear();
      std::ifstream in(log());
      for (std::string line; std::getline(in, line);) found.insert(line);
      return found.size() >= count;
    };
    (void)pump(read, 10s);
    (void)pump([] { return false; }, 300ms);
    (void)read();
    return found;
  }

  // A segmented download of three segments whose workers run segmentScript.
  RowId startSegmented(const std::string& segmentScript) {
    const std::string script = tmp.file("seg.script");
    const std::string segments = writeScript("segments", segmentScript);
    const std::string probe = "init\nconnect\nrename " + segments + " " + script + "\nreport 103 " +
                              std::to_string(kTotal) + "\nreport 902\nexit 0\n";
    EXPECT_EQ(launcher->addDownload(scriptRequest(writeScript("seg", probe), "Segmented")), AddResult::added);
    return lastRow();
  }
};

struct FailureCase {
  const char* name;
  bool segmented;
  const char* script;  // the worker's, or each segment worker's
  std::multiset<std::string> runs;
  friend void PrintTo(const FailureCase& value, std::ostream* out) { *out << value.name; }
};

class EachFailureTest : public FailureCommandTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EachFailureTest, RunsTheFailureCommandOncePerFailedDownload) {
  const FailureCase& c = GetParam();
  const std::string block = tmp.file("file.bin");
  std::string script = c.script;
  for (auto at = script.find("@BLOCK@"); at != std::string::npos; at = script.find("@BLOCK@"))
    script.replace(at, 7, block);
  const RowId row = c.segmented ? startSegmented(script) : [&] {
    EXPECT_EQ(launcher->addDownload(scriptRequest(writeScript("plain", script))), AddResult::added);
    return lastRow();
  }();
  EXPECT_EQ(runs(c.runs.size()), c.runs);
  EXPECT_EQ(list.entry(row)->state, stateFailed) << list.entry(row)->logText;
}

INSTANTIATE_TEST_SUITE_P(
  Cases, EachFailureTest,
  ::testing::Values(
    FailureCase{"workerSendsItsFailure", false, "init\nconnect\nreport 998\nexit 1\n", {"[]"}},
    FailureCase{"workerDies", false, "init\nconnect\nreport 77 --\ncrash\n", {"[]"}},
    FailureCase{"workerEndsBeforeItsHandshake", false, "exit 3\n", {"[]"}},
    FailureCase{"handshakeTimesOut", false, "hang\n", {"[]"}},
    FailureCase{"everySegmentDies", true, "init\nconnect\ncrash\n", {"[0]", "[1]", "[2]", "[]"}},
    FailureCase{"everySegmentHandshakeFails", true, "exit 3\n", {"[0]", "[1]", "[2]", "[]"}},
    FailureCase{"oneSegmentDies", true, "init\nconnect\nif-index 1 crash\nblock @BLOCK@\nreport 999\n", {"[1]", "[]"}},
    FailureCase{"oneSegmentSendsItsFailure",
                true,
                "init\nconnect\nif-index 1 report 998\nif-index 1 exit 1\nblock @BLOCK@\nreport 999\n",
                {"[1]", "[]"}}),
  [](const auto& info) { return std::string(info.param.name); });

// A worker killed with SIGKILL, as the user or the system may do.
TEST_F(FailureCommandTest, AKilledWorkerRunsItOnce) {
  ASSERT_EQ(launcher->addDownload(scriptRequest(writeScript("plain", "init\nconnect\nhang\n"))), AddResult::added);
  const RowId row = lastRow();
  ASSERT_TRUE(pump([&] { return list.entry(row)->workerTask > 0; }));
  ASSERT_EQ(::kill(list.entry(row)->workerTask, SIGKILL), 0);
  EXPECT_EQ(runs(1), (std::multiset<std::string>{"[]"}));
  EXPECT_EQ(list.entry(row)->state, stateFailed);
}

// Stop is the user's choice, not a failure.
TEST_F(FailureCommandTest, AStoppedDownloadRunsNothing) {
  ASSERT_EQ(launcher->addDownload(scriptRequest(writeScript("plain", "init\nconnect\nhang\n"))), AddResult::added);
  const RowId row = lastRow();
  ASSERT_TRUE(pump([&] { return list.entry(row)->workerTask > 0; }));
  stopRows(engine, {row});
  EXPECT_TRUE(pump([&] { return launcher->registry().size() == 0; }));
  EXPECT_TRUE(runs(0).empty());
}

}  // namespace
}  // namespace pullvex::test
