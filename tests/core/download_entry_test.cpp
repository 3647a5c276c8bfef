// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/download_entry.h"

#include <string>

#include <gtest/gtest.h>

#include "core/message_table.h"

namespace pullvex {
namespace {

// The prefix alone has 12 characters, so a length of 50 adds 38 letters, and any length below 12
// still gives the whole prefix. Neighbouring letters differ, so a cut that is off by one character
// changes the result.
std::string urlOfLength(std::size_t length) {
  std::string url = "http://host/";
  for (char c = 'a'; url.size() < length; c = c == 'z' ? 'a' : static_cast<char>(c + 1)) url += c;
  return url;
}

class DownloadEntryTest : public ::testing::Test {
 protected:
  MessageTable m_messages;
};

TEST_F(DownloadEntryTest, TitlesWithoutAnEntry) {
  // A null entry asks for the column titles in place of a row's texts.
  const ColumnTexts titles = displayEntry(nullptr, m_messages);
  const ColumnTexts expected = {"URL", "Type", "Downloaded", "Size", "Speed", "Time", "Info"};
  EXPECT_EQ(titles, expected);
}

TEST_F(DownloadEntryTest, ColumnsInDisplayOrderAsStored) {
  DownloadEntry e;
  e.urlText = "http://host/f.zip";
  e.typeText = "application/zip";
  // The dots are part of the stored text: the columns show these strings unchanged, with no number
  // formatting on the way.
  e.doneText = "1.024";
  e.sizeText = "2.048";
  e.speedText = "12 KB/s";
  e.timeText = "0:01";
  e.infoText = "waiting...";
  e.state = stateWorking;
  const ColumnTexts columns = displayEntry(&e, m_messages);
  const ColumnTexts expected = {"http://host/f.zip", "application/zip", "1.024", "2.048", "12 KB/s", "0:01",
                                "waiting..."};
  EXPECT_EQ(columns, expected);
}

TEST_F(DownloadEntryTest, EmptyUrlShowsAnEmptyCell) {
  DownloadEntry templ;
  templ.urlText = "";
  templ.state = stateWaiting;
  auto e = constructEntry(templ, m_messages);
  EXPECT_TRUE(e->urlText.empty());
  EXPECT_EQ(displayEntry(e.get(), m_messages)[0], "");
}

TEST_F(DownloadEntryTest, LongTextsAreStoredCutWithTheOptionOnAndNeverWithItOff) {
  // 50 is the longest text left whole. A text of 51 becomes 25 + 5 + 25 = 55 characters, so the
  // cut form can be longer than what it replaces, and 200 ends at the same 55.
  const struct {
    std::size_t length;
    bool cut;
    std::size_t stored;
  } cases[] = {{50, true, 50}, {51, true, 55}, {51, false, 51}, {200, true, 55}, {200, false, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + (c.cut ? " on" : " off"));
    DownloadEntry e;
    const std::string url = urlOfLength(c.length);
    // The member pointer chooses the field to set. All three calls pass the same cut flag, so it
    // is the field that decides whether the flag has an effect.
    setEntryText(e, &DownloadEntry::urlText, url, c.cut);
    setEntryText(e, &DownloadEntry::infoText, url, c.cut);
    setEntryText(e, &DownloadEntry::typeText, url, c.cut);
    EXPECT_EQ(e.urlText.size(), c.stored);
    EXPECT_EQ(e.infoText.size(), c.stored);
    EXPECT_EQ(e.typeText, url);  // only the URL and Info texts are ever cut
    const ColumnTexts columns = displayEntry(&e, m_messages);
    EXPECT_EQ(columns[0], e.urlText);  // the shown text is the stored one
    EXPECT_EQ(columns[6], e.infoText);
    if (c.stored == 55) {
      EXPECT_EQ(e.urlText, url.substr(0, 25) + "(...)" + url.substr(url.size() - 25));
      // Setting the cut text again changes nothing more.
      const std::string cut = e.urlText;
      // At 55 characters the cut text is itself over the limit of 50. Cutting it again takes the
      // same first and last 25 around the same "(...)", so the result is stable.
      setEntryText(e, &DownloadEntry::urlText, cut, true);
      EXPECT_EQ(e.urlText, cut);
    }
  }
}

TEST_F(DownloadEntryTest, SwitchingTheOptionOnCutsTheStoredLongTexts) {
  const struct {
    std::size_t length;
    std::size_t stored;
  } cases[] = {{50, 50}, {51, 55}, {200, 55}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    DownloadEntry e;
    const std::string url = urlOfLength(c.length);
    // Stored whole, as with the option off, so that cutLongEntryTexts has the full text to shorten
    // in place.
    setEntryText(e, &DownloadEntry::urlText, url, false);
    setEntryText(e, &DownloadEntry::infoText, url, false);
    e.typeText = url;
    cutLongEntryTexts(e);
    EXPECT_EQ(e.urlText.size(), c.stored);
    EXPECT_EQ(e.infoText.size(), c.stored);
    EXPECT_EQ(e.typeText, url);
  }
}

TEST_F(DownloadEntryTest, CutLongTextKeepsTheFirstAndLast25Characters) {
  const std::string sixty = urlOfLength(60);
  // 60 - 25 = 35 is where the kept tail starts: the 10 characters at 25 to 34 give way to the 5 of
  // "(...)".
  EXPECT_EQ(cutLongText(sixty), sixty.substr(0, 25) + "(...)" + sixty.substr(35));
  EXPECT_EQ(cutLongText(urlOfLength(50)), urlOfLength(50));
  EXPECT_EQ(cutLongText(""), "");
}

TEST_F(DownloadEntryTest, LogStartsAccordingToTheTemplatesRunningFlag) {
  DownloadEntry templ;
  templ.running = 1;
  auto running = constructEntry(templ, m_messages);
  EXPECT_EQ(running->logText, "Pullvex calls Wget demon");
  EXPECT_EQ(running->logStarted, 1);
  // The same template is used again: only this flag changes the first text of the log.
  templ.running = 0;
  EXPECT_EQ(constructEntry(templ, m_messages)->logText, "Waiting for start signal");
}

TEST_F(DownloadEntryTest, ConstructedEntryTakesTheTemplatesValuesAndStartsTheRestEmpty) {
  DownloadEntry templ;
  templ.urlText = "http://host/big.iso";
  templ.nodeName = "http://host/big.iso";
  templ.commandLine = "\"PROGDIR:worker/wget\" -c";
  templ.httpUser = "u";
  templ.httpPassword = "p";
  templ.saveDir = "/tmp";
  // From here to the rate history, the template holds values that must not reach the new entry.
  // They differ from the empty state so that a field copied by mistake is noticed.
  templ.logText = "ignored";
  templ.lineText = "ignored";
  templ.shortFile = "ignored";
  templ.finished = 1;
  templ.badStatus = 1;
  templ.partialContent = 1;
  templ.resumeOffset = 77;
  templ.prevDoneBytes = 12;
  templ.rateHistory[63] = 9;
  templ.downloadId = 42;
  templ.totalBytes = int64_t{5} << 32;  // beyond 32 bits
  templ.doneBytes = (int64_t{5} << 32) - 1;
  // The bounds are 6442450944 and 8589934592. Their difference is 2147483648, one more than a
  // signed 32-bit number holds, so a narrowed field anywhere in the copy would show.
  templ.segFirst = int64_t{3} << 31;
  templ.segLast = int64_t{4} << 31;
  templ.segLength = templ.segLast - templ.segFirst;
  templ.segIndex = 7;
  templ.workerTask = 4321;
  templ.priority = -128;
  templ.state = stateWorking;

  auto e = constructEntry(templ, m_messages);
  EXPECT_EQ(e->urlText, templ.urlText);
  EXPECT_EQ(e->nodeName, templ.nodeName);
  EXPECT_EQ(e->commandLine, templ.commandLine);
  EXPECT_EQ(e->httpPassword, "p");
  EXPECT_EQ(e->saveDir, "/tmp");
  EXPECT_EQ(e->downloadId, 42);
  EXPECT_EQ(e->totalBytes, int64_t{5} << 32);
  EXPECT_EQ(e->doneBytes, (int64_t{5} << 32) - 1);
  EXPECT_EQ(e->segLength, int64_t{1} << 31);
  EXPECT_EQ(e->segIndex, 7);
  // Writing segIndex also changes segCount, so an entry can't hold both values at once.
  EXPECT_EQ(e->segCount, 7);  // one field, two names
  EXPECT_EQ(e->workerTask, 4321);
  EXPECT_EQ(e->priority, -128);
  EXPECT_EQ(e->state, stateWorking);

  // The fields from here on describe the progress of one run, so a new entry starts them afresh
  // whatever the template says.
  EXPECT_EQ(e->finished, 0);
  EXPECT_EQ(e->badStatus, 0);
  EXPECT_EQ(e->partialContent, 0);
  EXPECT_EQ(e->resumeOffset, 0);
  EXPECT_EQ(e->prevDoneBytes, 0);
  EXPECT_EQ(e->rateHistory[63], 0);
  EXPECT_TRUE(e->lineText.empty());
  EXPECT_TRUE(e->shortFile.empty());
  // The template's "ignored" is dropped: the log's first text comes from the running flag, which
  // is not set here.
  EXPECT_EQ(e->logText, "Waiting for start signal");
  // Tables come with the segmented flag, which this template leaves unset.
  EXPECT_FALSE(e->hasSegmentTables());
}

TEST_F(DownloadEntryTest, SegmentedParentGetsFixedTablesAndKeepsOnlyTheRunningFlags) {
  DownloadEntry templ;
  templ.segmented = 1;
  // Creates the tables on first use and returns a reference to them, so the writes below go into
  // the template itself.
  SegmentTables& tables = templ.ensureSegmentTables();
  tables.segRunning[0] = 1;
  tables.segRunning[998] = 1;
  tables.segDone[5] = 100;
  tables.segSpeed[5] = 100;
  tables.segWorkerTask[999] = 55;
  tables.segFile[3] = "/tmp/f.block.3";

  auto e = constructEntry(templ, m_messages);
  ASSERT_TRUE(e->hasSegmentTables());
  // Keeps the address, to show below that asking for the tables again returns the same ones.
  const SegmentTables* before = e->segTables.get();
  EXPECT_EQ(e->segTables->segRunning[0], 1);
  EXPECT_EQ(e->segTables->segRunning[998], 1);
  EXPECT_EQ(e->segTables->segDone[5], 0);
  EXPECT_EQ(e->segTables->segSpeed[5], 0);
  EXPECT_EQ(e->segTables->segWorkerTask[999], 0);
  EXPECT_TRUE(e->segTables->segFile[3].empty());
  EXPECT_EQ(&e->ensureSegmentTables(), before);  // never reallocated

  // No tables in this template: the segmented flag is enough for the new entry to get its own.
  DownloadEntry plain;
  plain.segmented = 1;
  EXPECT_TRUE(constructEntry(plain, m_messages)->hasSegmentTables());
}

}  // namespace
}  // namespace pullvex
