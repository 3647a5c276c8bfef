// SPDX-License-Identifier: GPL-3.0-or-later
// The reports of the real worker, fetching from nginx on loopback, arrive through the
// real report port and become the columns and log lines a user reads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/recording_engine.h"
#include "engine/report_port.h"
#include "engine/worker_launcher.h"
#include "profiles/download_profile.h"
#include "profiles/profile_file.h"
#include "servers/test_servers.h"
#include "support/engine_loop.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace test;

// The served file, the byte columns and the checksums all use this size. The expected text
// "300,000" is spelled out by hand in the plain download test and has to change with it.
constexpr std::int64_t kFileSize = 300000;

// Each test gets its own nginx, directories, launcher and report port, on top of the recording
// engine. The engine is a base class, so it is built before the launcher and port that are given
// it, and destroyed after them.
class RealWorkerReports : public ::testing::Test, public RecordingEngine {
 protected:
  // The environment override and nginx take paths from tmp and docs, so those two directories must
  // stay declared above them; members are built in order of declaration, not in the order of this
  // list.
  RealWorkerReports() : envOverride(tmp.path()), nginx(docs.path()) {}

  void SetUp() override {
    ASSERT_TRUE(writePatternFile(docs.path() / "file.bin", kFileSize));
    ASSERT_TRUE(nginx.start());
    fs::create_directories(saveDir);
    profileNames.assign({"Default", "Segmented"});
    saveTestProfile("Default", false, "");
    saveTestProfile("Segmented", true, "3");
    LauncherOptions options;
    options.workerPath = fs::path(PULLVEX_PROGDIR) / "worker" / "wget";
    options.progDir = PULLVEX_PROGDIR;
    // The launcher is made first and gets the port afterwards, once opening it has succeeded. It
    // receives a plain pointer, and the fixture keeps ownership of the port.
    launcher = std::make_unique<WorkerLauncher>(engine, options);
    auto opened = ReportPort::open(engine);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    port = std::move(opened).value();
    launcher->setReportPort(port.get());
  }

  void TearDown() override {
    // GoogleTest calls TearDown even when an ASSERT has ended SetUp early, so the launcher may not
    // exist yet.
    if (launcher) launcher->registry().stopAll(std::chrono::seconds(1));
  }

  void saveTestProfile(const std::string& name, bool segmented, const std::string& count) {
    // The segment count is stored as text; a profile that is not segmented passes an empty one.
    DownloadProfile profile;
    profile.setInteger(ProfileProperty::Segmented, segmented ? 1 : 0);
    profile.setText(ProfileProperty::SegmentCount, count);
    ASSERT_EQ(saveProfile(profile, name, false, messages, errors), ProfileFileStatus::ok);
  }

  RowId download(const std::string& path, const std::string& profile = "Default") {
    DownloadRequest request;
    request.startNow = 1;
    request.profileName = profile;
    request.url = nginx.url(path);
    request.saveDir = saveDir.string();
    // This is EXPECT and not ASSERT because a fatal assertion can only be used in a function
    // returning void. After a failure the method still returns the last top-level row, or noRow
    // when the list is empty.
    EXPECT_EQ(launcher->addDownload(request), AddResult::added);
    const auto& top = list.children(noRow);
    return top.empty() ? noRow : top.back();
  }

  // The event loop's share: reports and ended workers, until the row has finished.
  bool pumpUntilFinished(RowId row, std::chrono::seconds timeout = std::chrono::seconds(30)) {
    return pumpEngine(
      *port, *launcher,
      [&] {
        const DownloadEntry* entry = list.entry(row);
        // A row that has left the list counts as finished, since a successful download may be
        // removed. A test that goes on to read the entry must therefore keep the row in the list.
        return entry == nullptr || entry->finished == 1;
      },
      timeout);
  }

  static bool logHas(const DownloadEntry& entry, const std::string& text) {
    return entry.logText.find(text) != std::string::npos;
  }

  TempDir tmp{"pullvex-reports"};
  TempDir docs{"pullvex-docs"};
  PullvexEnvOverride envOverride;
  NginxServer nginx;
  fs::path saveDir = tmp.path() / "downloads";
  std::unique_ptr<WorkerLauncher> launcher;
  std::unique_ptr<ReportPort> port;
};

TEST_F(RealWorkerReports, APlainDownloadReadsAsItsLogAndColumns) {
  const RowId row = download("/file.bin");
  // The row is selected before any report is pumped, so that its lines and gauge also reach the
  // window checked at the end.
  list.setActiveRow(row);
  ASSERT_TRUE(pumpUntilFinished(row));
  const DownloadEntry& entry = *list.entry(row);
  EXPECT_EQ(entry.state, stateDone) << entry.logText;
  EXPECT_EQ(entry.running, 0);
  EXPECT_EQ(entry.infoText, "Download successfully finished");
  EXPECT_TRUE(logHas(entry, "Connecting to 127.0.0.1")) << entry.logText;
  EXPECT_TRUE(logHas(entry, " ...  connected!")) << entry.logText;
  EXPECT_TRUE(logHas(entry, "HTTP request sent, awaiting response...")) << entry.logText;
  EXPECT_TRUE(logHas(entry, "Saving as: ")) << entry.logText;
  EXPECT_EQ(entry.totalBytes, kFileSize);
  EXPECT_EQ(entry.sizeText, "300,000");
  EXPECT_EQ(entry.doneBytes, kFileSize);
  EXPECT_EQ(entry.percent, 100);
  EXPECT_EQ(fs::path(entry.savedFile).filename(), "file.bin");
  // Comparing hashes with the pattern from offset 0 checks the content as well as the length.
  EXPECT_EQ(sha256OfFile(saveDir / "file.bin"), sha256OfPattern(0, kFileSize));
  // The selected row's log list followed every line.
  ASSERT_FALSE(window.logLines.empty());
  EXPECT_EQ(window.logLines.back(), "Download successfully finished");
  EXPECT_EQ(window.gaugeValue, 100);
}

TEST_F(RealWorkerReports, AMissingFileFailsAndRunsTheFailureCommand) {
  const fs::path marker = tmp.path() / "failed.marker";
  settings.runAfterFailure = 1;
  // The quotes keep the marker's path one shell word even if the temporary directory contains
  // spaces.
  settings.failureCommand = "touch '" + marker.string() + "'";
  const RowId row = download("/status/404");
  ASSERT_TRUE(pumpUntilFinished(row));
  const DownloadEntry& entry = *list.entry(row);
  EXPECT_EQ(entry.state, stateFailed) << entry.logText;
  EXPECT_EQ(entry.infoText, "Download failed");
  EXPECT_EQ(entry.badStatus, 1);
  // The row being finished does not show that the command has run, so the marker is polled for up
  // to five seconds.
  EXPECT_TRUE(waitUntil([&] { return fs::exists(marker); }, std::chrono::seconds(5)));
}

TEST_F(RealWorkerReports, ASegmentedDownloadAddsUpItsSegmentsAndEndsJoined) {
  // The parent and its segments are inspected after the end, so a successful download has to stay
  // in the list.
  settings.removeSuccessful = 0;
  const RowId row = download("/file.bin", "Segmented");
  ASSERT_TRUE(pumpUntilFinished(row));
  const DownloadEntry& parent = *list.entry(row);
  EXPECT_EQ(parent.state, stateDone) << parent.logText;
  // Three comes from the count saved in the "Segmented" profile by SetUp.
  EXPECT_EQ(list.childCount(row), 3);
  EXPECT_EQ(parent.doneBytes, kFileSize);
  EXPECT_EQ(parent.percent, 100);
  // For a segmented parent the size column ends up holding the result message, not a byte count as
  // in the plain download.
  EXPECT_EQ(parent.sizeText, "Segmented download successfully finished");
  for (int i = 0; i < 3; ++i) {
    const DownloadEntry& segment = *list.entry(list.childAt(row, i));
    EXPECT_EQ(segment.state, stateDone) << segment.logText;
    EXPECT_EQ(segment.badStatus, 0);  // a usable 206 answer
  }
  // A segment joined in the wrong order, missing or overlapping would change this hash, even where
  // the byte counts add up.
  EXPECT_EQ(sha256OfFile(saveDir / "file.bin"), sha256OfPattern(0, kFileSize));
}

TEST_F(RealWorkerReports, RemoveSuccessfulDownloadsTakesTheRowAndClearsThePanel) {
  // With this setting the row disappears on success, so the wait ends through the missing entry
  // and the test must not read the entry afterwards.
  settings.removeSuccessful = 1;
  const RowId row = download("/file.bin");
  list.setActiveRow(row);
  ASSERT_TRUE(pumpUntilFinished(row));
  EXPECT_FALSE(list.contains(row));
  EXPECT_TRUE(window.logLines.empty());
  // The cleared gauge text is a single space, not an empty string.
  EXPECT_EQ(window.gaugeText, " ");
  // Only the row goes; the downloaded file stays on disk.
  EXPECT_EQ(sha256OfFile(saveDir / "file.bin"), sha256OfPattern(0, kFileSize));
}

}  // namespace
}  // namespace pullvex
