// SPDX-License-Identifier: GPL-3.0-or-later
// What the rows of a segmented download show once it ends, and a download from a file of
// URLs under a segmented profile, with fake workers.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/launch_fixture.h"
#include "engine/segments.h"
#include "queue/url_list_file.h"

namespace pullvex::test {
namespace {

namespace fs = std::filesystem;

class SegmentRowsTest : public LaunchFixture {
 protected:
  SegmentRowsTest() { handshakeTimeout = std::chrono::seconds(10); }

  // Probe reports length; each segment reports its length, progress and a speed as a
  // real worker does, then writes its block (blockLine) and succeeds.
  std::string script(const std::string& length, const std::string& blockLine) {
    return writeScript("seg", "init\nconnect\n"
                              "if-mode 10 report 103 " +
                                length +
                                "\n"
                                "if-mode 10 report 902\nif-mode 10 exit 0\n"
                                "if-mode 20 report 103 {length}\n"
                                "if-mode 20 report 315 100\n"
                                "if-mode 20 report 316 {length}\n"
                                "if-mode 20 report 317 381.31\n"
                                "if-mode 20 report 318 M/s\n" +
                                blockLine + "if-mode 20 report 999\n");
  }
};

TEST_F(SegmentRowsTest, AJoinedParentShowsItsEndAndNoSpeedAlsoWhenLoadedAgain) {
  const std::string target = tmp.file("ten.bin");
  ASSERT_EQ(launcher->addDownload(scriptRequest(script("10", "if-mode 20 block " + target + "\n"), "Segmented")),
            AddResult::added);
  const RowId row = lastRow();
  ASSERT_TRUE(pumpUntilFinished(row));
  const DownloadEntry& parent = *list.entry(row);
  ASSERT_EQ(parent.state, stateDone) << parent.logText;
  EXPECT_EQ(parent.infoText, "Download successfully finished");
  EXPECT_EQ(parent.speedText, "--");
  EXPECT_EQ(parent.sizeText, "Segmented download successfully finished");
  EXPECT_EQ(sha256OfFile(target), sha256OfPattern(0, 10));

  // 10 bytes in 3: 3, 3 and 4 bytes, each row's Size the bytes its block holds.
  ASSERT_EQ(list.childCount(row), 3);
  const char* sizes[] = {"3", "3", "4"};
  for (int i = 0; i < 3; ++i) {
    const DownloadEntry& segment = *list.entry(list.childAt(row, i));
    EXPECT_EQ(segment.sizeText, sizes[i]) << "segment " << i;
    EXPECT_EQ(segment.doneText, std::string(sizes[i]) + " (100%)") << "segment " << i;
  }

  const std::string file = tmp.file("Url.list");
  ASSERT_EQ(saveUrlListTo(file, list, messages, errors), UrlListStatus::ok);
  DownloadList loaded;
  ASSERT_EQ(loadUrlListFrom(file, loaded, messages, errors), UrlListStatus::ok);
  ASSERT_EQ(loaded.children(noRow).size(), 1u);
  const DownloadEntry& again = *loaded.entry(loaded.children(noRow).front());
  EXPECT_EQ(again.infoText, "Download successfully finished");
  EXPECT_TRUE(again.speedText.empty() || again.speedText == "--") << again.speedText;
}

TEST_F(SegmentRowsTest, AParentWhoseJoinFailedShowsTheFailureAndNoSpeed) {
  const std::string target = tmp.file("ten.bin");
  // Segment 1's block holds one byte too few, so the join is refused.
  const std::string blocks = "if-mode 20 if-index 0 block " + target +
                             "\n"
                             "if-mode 20 if-index 1 report 78 " +
                             segmentFileName(target, 1) +
                             "\n"
                             "if-mode 20 if-index 2 block " +
                             target + "\n";
  ASSERT_TRUE(writeFile(segmentFileName(target, 1), patternBytes(3, 2)));
  ASSERT_EQ(launcher->addDownload(scriptRequest(script("10", blocks), "Segmented")), AddResult::added);
  const RowId row = lastRow();
  ASSERT_TRUE(pumpUntilFinished(row));
  const DownloadEntry& parent = *list.entry(row);
  EXPECT_EQ(parent.state, stateFailed);
  EXPECT_EQ(parent.infoText, "Segmented download failed");
  EXPECT_EQ(parent.speedText, "--");
}

// A file of URLs cannot be cut into the ranges of one length: it runs as one plain worker
// that gets the file, and nothing is joined.
TEST_F(SegmentRowsTest, AFileOfUrlsRunsPlainUnderASegmentedProfile) {
  const std::string records = tmp.file("records");
  const std::string urls = tmp.file("urls.txt");
  ASSERT_TRUE(writeFile(urls, "http://127.0.0.1:9/tiny.bin\nhttp://127.0.0.1:9/small.bin\n"));
  const std::string plain = writeScript("plain", "init\nrecord " + records +
                                                   "\nconnect\n"
                                                   "if-mode 10 report 103 5000\n"
                                                   "if-mode 10 report 902\nif-mode 10 exit 0\n"
                                                   "report 999\n");
  ScopedEnv scriptVariable("PULLVEX_FAKE_SCRIPT", plain);
  DownloadRequest request;
  request.startNow = 1;
  request.profileName = "Segmented";
  request.useInputFile = 1;
  request.inputFile = urls;
  ASSERT_EQ(launcher->addDownload(request), AddResult::added);
  const RowId row = lastRow();
  DownloadEntry& entry = *list.entry(row);
  EXPECT_EQ(entry.segmented, 0);
  EXPECT_EQ(entry.segMode, segModePlain);
  EXPECT_TRUE(logHas(entry, "URLs read from a file are downloaded without segments")) << entry.logText;
  ASSERT_TRUE(pumpUntilFinished(row));
  EXPECT_EQ(entry.state, stateDone);
  EXPECT_EQ(list.childCount(row), 0);

  const auto seen = readRecords(records);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].at("mode"), "0");
  EXPECT_NE(seen[0].at("args").find("-i|" + urls), std::string::npos) << seen[0].at("args");
  EXPECT_EQ(seen[0].at("args").find("-O|"), std::string::npos) << seen[0].at("args");

  // An entry of an older list that still says segmented runs plain on Start as well.
  entry.segmented = 1;
  entry.running = 0;
  entry.finished = 0;
  list.setActiveRow(row);
  ASSERT_EQ(launcher->startSelectedDownload(), 0);
  EXPECT_EQ(entry.segMode, segModePlain);
  ASSERT_TRUE(pumpUntilFinished(row));
  EXPECT_EQ(list.childCount(row), 0);
  const auto again = readRecords(records);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].at("mode"), "0");
}

}  // namespace
}  // namespace pullvex::test
