// SPDX-License-Identifier: GPL-3.0-or-later
// Every way the worker of a segment can fail to start or to hand-shake, at 999 segments:
// each failure settles its segment and then the parent, so a download never stays
// running with no worker left.
#include "engine/segments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include <sys/resource.h>

#include "engine/launch_fixture.h"
#include "platform/open_file_limit.h"
#include "platform/paths.h"

namespace pullvex::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kSegments = 999;
constexpr std::int64_t kTotal = 999 * 1000 + 7;

class SegmentStartFailureTest : public LaunchFixture {
 protected:
  void SetUp() override {
    saveTestProfile("Segmented", true, std::to_string(kSegments));
    LaunchFixture::SetUp();
  }

  // The probe hands the script of the segment workers over before it reports the
  // length, so they can fail before their handshake.
  RowId startDownload(const std::string& segmentScript, const std::string& probeExtra = "") {
    const std::string script = tmp.file("seg.script");
    const std::string segments = writeScript("segments", segmentScript);
    const std::string probe = "init\nconnect\n" + probeExtra + "rename " + segments + " " + script +
                              "\n"
                              "report 103 " +
                              std::to_string(kTotal) + "\nreport 902\nexit 0\n";
    EXPECT_EQ(launcher->addDownload(scriptRequest(writeScript("seg", probe), "Segmented")), AddResult::added);
    return lastRow();
  }

  // Until the parent has planned its segments and none of them runs any more.
  bool pumpUntilSettled(RowId row) {
    return pump(
      [&] {
        const DownloadEntry* parent = list.entry(row);
        return parent && parent->segMode == segModeSplit && parent->running == 0;
      },
      120s);
  }

  void expectNothingLeft() {
    EXPECT_TRUE(pump([&] { return launcher->registry().size() == 0; }, 30s)) << "no worker is left";
    EXPECT_EQ(launcher->handshakes().waiting(), 0u);
    EXPECT_EQ(launcher->queuedSegmentStarts(), 0u);
    auto runtime = runtimeDir();
    ASSERT_TRUE(runtime.ok());
    EXPECT_FALSE(fs::exists(runtime.value() / "PullvexInitP")) << "the init port is deleted";
  }
};

struct StartFailure {
  const char* name;
  const char* segmentLines;  // what each segment's worker does
  const char* reason;        // in each segment's log and in the one error window
  bool removeWorker;         // the probe deletes the worker program: segments cannot be spawned
  friend void PrintTo(const StartFailure& value, std::ostream* out) { *out << value.name; }
};

class EachStartFailureTest : public SegmentStartFailureTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(EachStartFailureTest, FailsEverySegmentAndThenTheParent) {
  const StartFailure& c = GetParam();
  if (c.removeWorker) {
    // A private copy of the worker that the probe takes away once it runs.
    const fs::path copy = tmp.path() / "worker-copy";
    fs::copy_file(PULLVEX_FAKE_WORKER, copy);
    LauncherOptions options;
    options.workerPath = copy;
    options.progDir = tmp.path();
    options.handshakeTimeout = handshakeTimeout;
    launcher = std::make_unique<WorkerLauncher>(engine, options);
    launcher->setReportPort(port.get());
  }
  const std::string unlink = c.removeWorker ? "unlink " + (tmp.path() / "worker-copy").string() + "\n" : "";
  const RowId row = startDownload(c.segmentLines, unlink);
  ASSERT_TRUE(pumpUntilSettled(row));

  const DownloadEntry& parent = *list.entry(row);
  EXPECT_EQ(parent.state, stateFailed);
  EXPECT_EQ(parent.infoText, "Segmented download failed");
  EXPECT_EQ(parent.finished, 0) << "it waits for Start to fetch its segments";
  ASSERT_EQ(list.childCount(row), kSegments);
  for (const RowId child : list.children(row)) {
    const DownloadEntry& segment = *list.entry(child);
    EXPECT_EQ(segment.running, 0);
    EXPECT_EQ(segment.state, stateFailed);
    EXPECT_TRUE(logHas(segment, c.reason)) << segment.logText;
  }
  ASSERT_EQ(errors.shown.size(), 1u) << "one window for the download, not one per segment";
  EXPECT_NE(errors.shown[0].find(c.reason), std::string::npos) << errors.shown[0];
  expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(At999Segments, EachStartFailureTest,
                         ::testing::Values(StartFailure{"SpawnFails", "", "could not be started", true},
                                           StartFailure{"HandshakeTimesOut", "hang\n",
                                                        "sent no init message within 1.5 seconds", false},
                                           StartFailure{"DiesBeforeConnecting", "exit 3\n",
                                                        "ended before its handshake (exit code 3)", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets the soft limit of open files for as long as it lives.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t soft) {
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &m_before), 0);
    rlimit lowered = m_before;
    lowered.rlim_cur = soft;
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~OpenFileLimit() { (void)::setrlimit(RLIMIT_NOFILE, &m_before); }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

 private:
  rlimit m_before{};
};

std::size_t openFds() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& fd : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Out of descriptors (EMFILE) while 999 workers start and report: pipes, pidfds and
// connections fail by turns; every segment still settles, and once descriptors are
// there again Start fetches what is missing and joins the whole file.
TEST_F(SegmentStartFailureTest, RunningOutOfDescriptorsSettlesEverySegmentAndStartCompletesTheFile) {
  // As the program does at its start: the Start below runs 999 workers at once, which a
  // soft limit of 1024 (a user's default) does not hold.
  (void)raiseOpenFileLimit();
  const std::string target = tmp.file("big.bin");
  // Each worker holds its descriptors a while, so that many are alive at once.
  const RowId row = startDownload("init\nconnect\nsleep 300\nblock " + target + "\nreport 999\n");
  {
    OpenFileLimit limit(openFds() + 150);
    ASSERT_TRUE(pumpUntilSettled(row));
    EXPECT_TRUE(pump([&] { return launcher->registry().size() == 0; }, 30s)) << "no worker is left";
  }
  const DownloadEntry& parent = *list.entry(row);
  ASSERT_EQ(list.childCount(row), kSegments);
  int failed = 0;
  for (const RowId child : list.children(row)) {
    const DownloadEntry& segment = *list.entry(child);
    EXPECT_EQ(segment.running, 0);
    if (segment.state == stateFailed) ++failed;
  }
  EXPECT_GT(failed, 0) << "the limit was reached";
  EXPECT_EQ(parent.state, stateFailed);
  expectNothingLeft();

  list.setActiveRow(row);
  EXPECT_EQ(launcher->startSelectedDownload(), 0);
  ASSERT_TRUE(pump([&] { return list.entry(row)->finished == 1; }, 120s)) << list.entry(row)->logText;
  EXPECT_EQ(list.entry(row)->state, stateDone) << list.entry(row)->logText;
  EXPECT_EQ(sha256OfFile(target), sha256OfPattern(0, kTotal));
  expectNothingLeft();
}

}  // namespace
}  // namespace pullvex::test
