// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/file_note_on_complete.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "automation/automation_fixture.h"
#include "core/download_entry.h"
#include "engine/report_port.h"
#include "engine/report_processing.h"
#include "engine/worker_launcher.h"
#include "platform/file_note.h"
#include "platform/worker_messages.h"
#include "servers/test_servers.h"
#include "automation/automation_extension.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(UrlWithoutCredentials, RemovesOnlyTheUserAndPassword) {
  const std::pair<const char*, const char*> cases[] = {
    {"ftp://user:secret@host/dir/a.lha", "ftp://host/dir/a.lha"},
    {"http://user@host:8080/a.zip", "http://host:8080/a.zip"},
    {"http://us%40er:p@ss@host/a.zip", "http://host/a.zip"},
    {"http://host/path@2x.png", "http://host/path@2x.png"},
    {"http://host/a.zip?mail=a@b", "http://host/a.zip?mail=a@b"},
    {"user:secret@host/a.zip", "host/a.zip"},
    {"http://host/a.zip", "http://host/a.zip"},
    {"", ""},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(urlWithoutCredentials(url), expected) << url;
}

class FileNoteTest : public test::AutomationFixture {
 protected:
  FileNoteTest() { engine.completion = &completion; }

  RowId addRunning(std::string enteredUrl, std::string savedFile) {
    auto entry = std::make_unique<DownloadEntry>();
    entry->downloadId = engine.nextDownloadId++;
    entry->nodeName = enteredUrl;
    entry->urlText = cutLongText(enteredUrl);  // as the column shows it with cutLongStrings on
    entry->savedFile = std::move(savedFile);
    entry->running = 1;
    entry->state = stateWorking;
    return list.insertRow(std::move(entry));
  }
  void report(std::int32_t kind, std::int32_t downloadId, std::string text = {}) {
    processWorkerReport(engine, WorkerReport{kind, 0, static_cast<std::uint32_t>(downloadId), std::move(text)});
  }

  AutomationCompletion completion{engine, {}};
};

TEST_F(FileNoteTest, TheCompletedFileGetsTheWholeEnteredUrlWithoutCredentials) {
  const fs::path file = root.path() / "a-rather-long-archive-name-for-the-column.lha";
  ASSERT_TRUE(test::writeFile(file, "data"));
  const std::string url =
    "ftp://user:secret@127.0.0.1:2121/pub/some/deep/dir/a-rather-long-archive-name-for-the-column.lha";
  const RowId row = addRunning(url, file.string());
  ASSERT_NE(list.entry(row)->urlText, url) << "the column text is the shortened one";
  report(903, list.entry(row)->downloadId);
  EXPECT_EQ(readFileNote(file), "ftp://127.0.0.1:2121/pub/some/deep/dir/a-rather-long-archive-name-for-the-column.lha");
  EXPECT_EQ(noteForDroppedFile(file), readFileNote(file));
}

TEST_F(FileNoteTest, AFileThatCannotTakeANoteIsNoError) {
  const RowId row = addRunning("http://h/a.zip", (root.path() / "missing" / "a.zip").string());
  report(903, list.entry(row)->downloadId);
  const RowId onProc = addRunning("http://h/b.zip", "/proc/self/status");  // no user attributes there
  report(903, list.entry(onProc)->downloadId);
  EXPECT_TRUE(errors.shown.empty());
  EXPECT_EQ(list.entry(row)->state, stateWorking);
}

TEST_F(FileNoteTest, ADroppedFileOffersItsNoteAndOnlyThen) {
  const fs::path noted = root.path() / "noted.zip";
  const fs::path plain = root.path() / "plain.zip";
  ASSERT_TRUE(test::writeFile(noted, "x"));
  ASSERT_TRUE(test::writeFile(plain, "x"));
  ASSERT_TRUE(setFileNote(noted, "http://host/noted.zip"));
  offerDroppedFile(urlDialog, noted);
  offerDroppedFile(urlDialog, plain);
  offerDroppedFile(urlDialog, root.path() / "gone.zip");
  EXPECT_EQ(offeredUrls(), std::vector<std::string>{"http://host/noted.zip"});
  EXPECT_FALSE(noteForDroppedFile(plain));
}

// The real worker downloads from nginx with a user and password in the URL; its
// "file complete" report leaves the note without them.
TEST_F(FileNoteTest, ARealDownloadIsNotedWithoutItsCredentials) {
  const fs::path worker = test::progDir() / "worker" / "wget";
  ASSERT_TRUE(fs::exists(worker)) << "the worker is not built: " << worker;
  test::TempDir docRoot{"pullvex-note-docs"};
  ASSERT_TRUE(test::writeFile(docRoot.path() / "a.zip", "archive"));
  test::NginxServer nginx{docRoot.path()};
  ASSERT_TRUE(nginx.start());
  auto port = ReportPort::open(engine);
  ASSERT_TRUE(port.ok()) << port.error().message;
  std::unique_ptr<ReportPort> reports = std::move(port).value();
  LauncherOptions options;
  options.workerPath = worker;
  options.progDir = test::progDir();
  WorkerLauncher launcher(engine, options);
  launcher.setReportPort(reports.get());

  const fs::path saveDir = root.path() / "downloads";
  fs::create_directories(saveDir);
  std::string url = nginx.url("/auth/a.zip");
  url.insert(url.find("://") + 3, "user:secret@");
  DownloadRequest request;
  request.startNow = 1;
  request.url = url;
  request.saveDir = saveDir.string();
  profileNames.assign({"Default"});
  ASSERT_EQ(launcher.addDownload(request), AddResult::added);
  const bool ended = test::waitUntil(
    [&] {
      reports->drain();
      launcher.handleEndedWorkers();
      const DownloadEntry* entry = list.entry(list.childAt(noRow, 0));
      return entry == nullptr || entry->finished != 0;
    },
    20s);
  launcher.registry().stopAll(2s);
  ASSERT_TRUE(ended);
  const DownloadEntry* entry = list.entry(list.childAt(noRow, 0));
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->state, stateDone) << entry->logText;
  EXPECT_EQ(readFileNote(saveDir / "a.zip"), nginx.url("/auth/a.zip"));
}

}  // namespace
}  // namespace pullvex
