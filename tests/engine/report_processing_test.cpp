// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report_processing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_fixture.h"

namespace pullvex {
namespace {

using test::EngineFixture;
using Field = std::string DownloadEntry::*;
using Reports = std::vector<std::pair<std::int32_t, std::string>>;

// Feeds numbered reports with their texts to download entries and checks what they leave behind:
// log lines, list columns, state, the visible window and the calls recorded by the fixture's
// hooks. A table covers kinds that only compose text, and single tests cover selection, cutting of
// long strings, segments and their parent, and the end of a download. Report order matters
// throughout, since several kinds build one line or column together and later ones complete what
// earlier ones began. The last test sends long pseudo-random sequences. This constant is the log
// line a new entry already has.
constexpr const char* kFirstLine = "Pullvex calls Wget demon";

// Splits on line feeds and keeps empty pieces, so an empty log gives one empty line and a log
// ending in a line feed gives an empty last line. A stray line break therefore shows up in a
// comparison.
std::vector<std::string> splitLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = log.find('\n', start);
    lines.push_back(log.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// One row of the table: the reports are sent in order to a fresh entry. An empty list of new log
// lines is itself a check, meaning that the log must not grow. Columns are given as member
// pointers, so a row names only those it cares about.
struct TextCase {
  const char* name;
  Reports reports;
  std::vector<std::string> newLogLines;  // after the entry's first line
  std::vector<std::pair<Field, std::string>> fields;
};

// Makes the test framework print a failing case by its name and not as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Kinds that belong together share a row. Kinds 9, 10 and 11 build a log line ending in a blank,
// and 12 replaces it with the completed line, hence the two blanks before "connected!". The
// singular is chosen by the exact text "1", so "01" and an empty count are plural. A percentage
// from 315 serves only the next 316: after 45, the first byte count reads "1,234,567 (45%)" and
// the second is bare.
const TextCase kTextCases[] = {
  {"connecting line keeps two blanks before connected",
   {{9, "H"}, {10, "A"}, {11, "P"}, {12, ""}},
   {"Connecting to H [A]:P ...  connected!"},
   {}},
  {"failed connection replaces the connecting line",
   {{9, "host"}, {10, "1.2.3.4"}, {11, "80"}, {13, ""}},
   {"Connecting to host [1.2.3.4]:80 ...  connection failed"},
   {}},
  {"one file downloaded", {{7, "1"}}, {"1 file downloaded"}, {{&DownloadEntry::infoText, "1 file downloaded"}}},
  {"two files downloaded", {{7, "2"}}, {"2 files downloaded"}, {{&DownloadEntry::infoText, "2 files downloaded"}}},
  {"01 counts as plural", {{98, "01"}}, {"01 files downloaded"}, {}},
  {"empty count is plural", {{203, ""}}, {" files downloaded"}, {}},
  {"singular of the recursive result", {{244, "1"}}, {"1 file downloaded"}, {}},
  {"empty text still logs the fixed part", {{2, ""}}, {"Removing "}, {}},
  {"finish time goes to Time and the log",
   {{5, "12:34:56"}},
   {"Finished at 12:34:56"},
   {{&DownloadEntry::timeText, "Finished at 12:34:56"}}},
  {"total of a multi-file run is grouped",
   {{6, "1234567"}},
   {"1,234,567"},
   {{&DownloadEntry::sizeText, "1,234,567"}, {&DownloadEntry::doneText, "1,234,567"}}},
  {"quota", {{8, "500"}}, {"Download quota (500 bytes) exceeded"}, {}},
  {"the FTP password never reaches the log", {{28, "secret"}}, {"PASS Quorva rules!"}, {}},
  {"file already there", {{74, "a.zip"}}, {"File a.zip \"a.zip\" already there, will not retrieve."}, {}},
  {"FTP dialogue line is completed in place",
   {{114, ""}, {117, ""}, {127, "/pub"}, {131, ""}},
   {"==> SYST ... SYST done", "==> CWD /pub ... CWD done"},
   {}},
  {"HTTP request and status",
   {{57, "HTTP"}, {60, "HTTP/1.1"}, {61, "200"}},
   {"HTTP request sent, awaiting response...", "HTTP/1.1 200 "},
   {}},
  {"status line waits for its end", {{62, "200 OK"}}, {}, {{&DownloadEntry::lineText, "got it - 200 OK "}}},
  {"time left with hours", {{319, "3"}, {320, "5"}, {321, "9"}}, {}, {{&DownloadEntry::timeText, "3h5min 9sec"}}},
  {"time left without hours", {{322, "5"}, {323, "9"}}, {}, {{&DownloadEntry::timeText, "5min 9sec"}}},
  {"giving up fills four columns",
   {{287, ""}},
   {"Giving up"},
   {{&DownloadEntry::doneText, "Giving up"},
    {&DownloadEntry::sizeText, "Giving up"},
    {&DownloadEntry::speedText, "Giving up"},
    {&DownloadEntry::timeText, "Giving up"}}},
  {"reset of the progress columns",
   {{77, "--"}},
   {},
   {{&DownloadEntry::doneText, "--"}, {&DownloadEntry::sizeText, "--"}}},
  {"content type",
   {{71, "application/zip"}},
   {"File seems to be application/zip"},
   {{&DownloadEntry::typeText, "application/zip"}}},
  {"URL finished", {{97, "f.zip"}}, {}, {{&DownloadEntry::urlText, "f.zip downloaded"}}},
  {"byte total of one file",
   {{95, "10"}, {96, "20"}},
   {"[10/20] bytes downloaded"},
   {{&DownloadEntry::doneText, "[10/20]"}}},
  {"percentage then bytes", {{315, "45"}, {316, "1234567"}}, {}, {{&DownloadEntry::doneText, "1,234,567 (45%)"}}},
  {"bytes without a percentage before",
   {{315, "45"}, {316, "1234567"}, {316, "1300000"}},
   {},
   {{&DownloadEntry::doneText, "1,300,000"}}},
  {"speed value and unit", {{317, "12.5"}, {318, "K/s"}}, {}, {{&DownloadEntry::speedText, "12.5 K/s"}}},
  {"segmented planning message", {{902, ""}}, {"Got all information needed to segmented downloading."}, {}},
  {"no ranges for segments",
   {{901, ""}},
   {"Server does not support continuous download which is necessary for segmented downloading."},
   {{&DownloadEntry::infoText, "Segmented download failed"}}},
  {"proxy error text", {{280, "ftp://x"}}, {"Error in proxy URL ftp://xMust be HTTP."}, {}},
};

class TextKinds : public EngineFixture, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextKinds, ComposeColumnsAndLog) {
  const TextCase& c = GetParam();
  const RowId row = addDownload(1);
  for (const auto& [kind, text] : c.reports) report(kind, text);
  // The whole log is compared, not just its end, so a doubled line or a damaged first line fails
  // the case as well.
  std::vector<std::string> expected{kFirstLine};
  expected.insert(expected.end(), c.newLogLines.begin(), c.newLogLines.end());
  EXPECT_EQ(splitLines(entryOf(row).logText), expected);
  for (const auto& [field, value] : c.fields) EXPECT_EQ(entryOf(row).*field, value);
}

INSTANTIATE_TEST_SUITE_P(Table, TextKinds, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                           // Test names may hold only letters, digits and underscores, so "01
                           // counts as plural" becomes "01_counts_as_plural". Two case names that
                           // differ only in punctuation would collide.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can have.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

class ReportProcessing : public EngineFixture {};

TEST_F(ReportProcessing, ActsOnExactlyTheListedKinds) {
  std::set<int> listed;
  const std::pair<int, int> ranges[] = {
    {2, 83},    {87, 153},  {155, 170}, {173, 173}, {179, 179}, {182, 182}, {185, 185}, {190, 192},
    {194, 196}, {198, 201}, {203, 211}, {217, 226}, {228, 230}, {232, 234}, {236, 236}, {239, 239},
    {241, 244}, {267, 270}, {274, 288}, {315, 323}, {901, 903}, {998, 998}, {999, 999},
  };
  for (auto [first, last] : ranges) {
    for (int kind = first; kind <= last; ++kind) listed.insert(kind);
  }
  // Guards the table itself: the ranges must add up to 243 different kinds, so a mistyped or
  // overlapping range is caught before the comparison. The two later kinds are added only after
  // this count.
  ASSERT_EQ(listed.size(), 243u);
  // Beyond the original list: the probe's file version and a segment that got another.
  listed.insert({904, 905});
  // Checks both directions, from below zero to beyond the highest kind, so a kind that is handled
  // but not listed fails just like a listed one that is not handled.
  for (int kind = -5; kind <= 1100; ++kind) EXPECT_EQ(isActedOnKind(kind), listed.count(kind) == 1) << kind;
}

TEST_F(ReportProcessing, UnknownKindsChangeNothing) {
  const RowId row = addDownload(1);
  // These numbers lie in the gaps of the list above or outside it, including a negative one.
  for (int kind : {1, 84, 154, 1000, -1, 171, 997}) report(kind, "text");
  EXPECT_EQ(entryOf(row).logText, kFirstLine);
  EXPECT_EQ(entryOf(row).lineText, "");
  EXPECT_EQ(rowChanges.changes, 0);
}

TEST_F(ReportProcessing, AReportForAnUnknownDownloadChangesNothing) {
  const RowId row = addDownload(1);
  // Selecting the only row makes the window a witness: a report wrongly given to this entry would
  // also appear there.
  list.setActiveRow(row);
  report(2, "x", 7);
  report(999, "", 7);
  report(2, "x", 0);
  EXPECT_EQ(entryOf(row).logText, kFirstLine);
  EXPECT_EQ(entryOf(row).state, stateWorking);
  EXPECT_TRUE(window.logLines.empty());
}

// The reports are interleaved, so a half-built line must be kept per entry. With one shared buffer
// the second host name would overwrite the first before its address arrives.
TEST_F(ReportProcessing, ReportsOfDifferentDownloadsBuildTheirOwnLines) {
  const RowId first = addDownload(1);
  const RowId second = addDownload(2);
  report(9, "one", 1);
  report(9, "two", 2);
  report(10, "1.1.1.1", 1);
  report(11, "21", 1);
  report(10, "2.2.2.2", 2);
  report(11, "80", 2);
  EXPECT_EQ(splitLines(entryOf(first).logText).back(), "Connecting to one [1.1.1.1]:21 ... ");
  EXPECT_EQ(splitLines(entryOf(second).logText).back(), "Connecting to two [2.2.2.2]:80 ... ");
}

TEST_F(ReportProcessing, ASelectedDownloadFollowsNewLinesWhileItsLastLineIsVisible) {
  const RowId row = addDownload(1);
  list.setActiveRow(row);
  window.logLines = {kFirstLine};
  window.visibleLines = 3;
  for (int i = 0; i < 5; ++i) report(2, std::to_string(i));
  ASSERT_EQ(window.logLines.size(), 6u);
  EXPECT_EQ(window.logLines.back(), "Removing 4");
  // One first line and five new ones make six. With three visible, the view has to start at 6 - 3
  // = 3 to show the newest.
  EXPECT_EQ(window.firstVisible, 3);  // lines 3..5 visible
}

TEST_F(ReportProcessing, AUserWhoScrolledUpKeepsTheView) {
  const RowId row = addDownload(1);
  list.setActiveRow(row);
  window.logLines.assign(20, "old");
  window.visibleLines = 5;
  window.firstVisible = 2;
  report(2, "new");
  EXPECT_EQ(window.logLines.back(), "Removing new");
  EXPECT_EQ(window.firstVisible, 2);
  EXPECT_EQ(window.scrollsToEnd, 0);
}

TEST_F(ReportProcessing, ReplacingTheLastLineUpdatesTheVisibleLog) {
  const RowId row = addDownload(1);
  list.setActiveRow(row);
  window.logLines = {kFirstLine};
  report(41, "host");
  // Kind 43 completes the line that 41 began. The window must swap its last line too, or it would
  // show both the open and the finished version.
  report(43, "");
  EXPECT_EQ(window.logLines, (std::vector<std::string>{kFirstLine, "Resolving host... done"}));
}

// Covers the two edges of replacing: a log with a single line, which has no line feed to cut back
// to, and an empty log that has not started. In the second case replacing also marks the log as
// started, so the next append puts a line feed before its text.
TEST_F(ReportProcessing, ReplacingTheOnlyLineLeavesExactlyTheNewLine) {
  const RowId row = addDownload(1);
  DownloadEntry& entry = entryOf(row);
  replaceLastLogLine(engine, entry, "new", false);
  EXPECT_EQ(entry.logText, "new");
  entry.logText.clear();
  entry.logStarted = 0;
  replaceLastLogLine(engine, entry, "again", false);
  EXPECT_EQ(entry.logText, "again");
  EXPECT_EQ(entry.logStarted, 1);
  appendLogLine(engine, entry, "next", false);
  EXPECT_EQ(entry.logText, "again\nnext");
}

// The reports would fill the log, gauge and file name if their entry were shown. Another row is
// selected, so each window field must keep its initial value.
TEST_F(ReportProcessing, AnUnselectedDownloadLeavesTheWindowAlone) {
  addDownload(1);
  const RowId other = addDownload(2);
  list.setActiveRow(other);
  report(2, "x", 1);
  report(315, "50", 1);
  report(316, "100", 1);
  report(78, "/tmp/file.zip", 1);
  EXPECT_TRUE(window.logLines.empty());
  EXPECT_EQ(window.gaugeValue, 0);
  EXPECT_EQ(window.gaugeText, "");
  EXPECT_EQ(window.fileName, "");
}

TEST_F(ReportProcessing, TheSelectedDownloadDrivesGaugeAndFileName) {
  const RowId row = addDownload(1);
  list.setActiveRow(row);
  // The percentage alone moves the gauge, while its text waits for the byte count that follows.
  report(315, "45");
  EXPECT_EQ(window.gaugeValue, 45);
  report(316, "1234567");
  EXPECT_EQ(window.gaugeText, "1,234,567 (45%)");
  report(78, "/tmp/file.zip");
  EXPECT_EQ(window.fileName, "/tmp/file.zip");
  EXPECT_EQ(entryOf(row).savedFile, "/tmp/file.zip");
  EXPECT_EQ(entryOf(row).infoText, "Saving as: /tmp/file.zip");
}

// The length is measured on the composed text, fixed words included. A 44-character name becomes
// 55 with " downloaded" and is cut to its first 25 and last 25 characters around "(...)", while a
// 34-character name gives 45 and stays whole.
TEST_F(ReportProcessing, LongUrlAndInfoTextsAreStoredCutOnlyWithCutLongStrings) {
  const std::string name = std::string(30, 'n') + ".zip";      // 34 + " downloaded": 45 characters
  const std::string longName = std::string(40, 'n') + ".zip";  // 44 + " downloaded": 55 characters
  const std::string saved = std::string(39, 's') + "f";        // "Saving as: " + 40: 51 characters
  const std::string longType = "application/" + std::string(50, 't');
  const struct {
    int32_t cut;
    std::string fileName;
    std::string url;
    std::string info;
  } cases[] = {
    {1, name, name + " downloaded", "Saving as: " + std::string(14, 's') + "(...)" + std::string(24, 's') + "f"},
    {1, longName, std::string(25, 'n') + "(...)" + std::string(10, 'n') + ".zip downloaded",
     "Saving as: " + std::string(14, 's') + "(...)" + std::string(24, 's') + "f"},
    {0, longName, longName + " downloaded", "Saving as: " + saved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName.size());
    // Set before the reports, because the cut is made while a report is handled and the shortened
    // text is what gets stored.
    settings.cutLongStrings = c.cut;
    const RowId row = addDownload(1);
    report(97, c.fileName);
    report(71, longType);
    report(78, saved);
    EXPECT_EQ(entryOf(row).urlText, c.url);
    EXPECT_EQ(entryOf(row).infoText, c.info);
    EXPECT_EQ(entryOf(row).typeText, longType) << "only URL and Info texts are cut";
    // The next case adds an entry with the same download id, so this one has to go first.
    list.removeRow(row);
  }
}

TEST_F(ReportProcessing, ShortFileNameFollowsCutLongStrings) {
  settings.cutLongStrings = 1;
  const RowId row = addDownload(1);
  const std::string fifty(50, 'f');
  // One character over the limit: 50 are kept whole, 51 are cut. Only the M in the middle is lost,
  // so the result of 55 characters is longer than the input.
  const std::string fiftyOne = std::string(25, 'a') + "M" + std::string(25, 'z');
  report(78, fifty);
  EXPECT_EQ(entryOf(row).shortFile, fifty);
  report(78, fiftyOne);
  EXPECT_EQ(entryOf(row).shortFile, std::string(25, 'a') + "(...)" + std::string(25, 'z'));
  settings.cutLongStrings = 0;
  // Changing the setting does not touch the stored short name. It takes another report to compute
  // it again.
  report(78, fiftyOne);
  EXPECT_EQ(entryOf(row).shortFile, fiftyOne);
  // The other saved-file kind recomputes it only while shown.
  report(194, "/tmp/other");
  EXPECT_EQ(entryOf(row).savedFile, "/tmp/other");
  EXPECT_EQ(entryOf(row).shortFile, fiftyOne);
  list.setActiveRow(row);
  report(194, "/tmp/other");
  EXPECT_EQ(entryOf(row).shortFile, "/tmp/other");
  EXPECT_EQ(window.fileName, "/tmp/other");
}

TEST_F(ReportProcessing, RealTimeUpdatesRedrawAtOnceOtherwiseOnlyMarkTheList) {
  addDownload(1);
  report(5, "12:00");
  EXPECT_EQ(rowChanges.changes, 1);
  EXPECT_FALSE(engine.listNeedsRedraw);
  // With an interval set, fifty reports must not cause a single row change. The count stays at the
  // 1 from the first report, and only the flag asks for a later redraw.
  settings.updateFrequency = 5;
  for (int i = 0; i < 50; ++i) report(316, std::to_string(i));
  EXPECT_EQ(rowChanges.changes, 1);
  EXPECT_TRUE(engine.listNeedsRedraw);
}

// Reports carry a point as decimal sign, and the locale's character replaces it both in the column
// and in the log line.
TEST_F(ReportProcessing, TheSpeedUsesTheLocaleDecimalPoint) {
  engine.locale.decimalPoint = ',';
  const RowId row = addDownload(1);
  report(317, "12.5");
  report(318, "K/s");
  EXPECT_EQ(entryOf(row).speedText, "12,5 K/s");
  report(93, "1.5 MB/s");
  EXPECT_EQ(entryOf(row).speedText, "1,5 MB/s");
  EXPECT_EQ(splitLines(entryOf(row).logText).back(), "Average speed 1,5 MB/s");
}

TEST_F(ReportProcessing, StatusFlagsFollowTheFirstThreeCharacters) {
  const struct {
    const char* status;
    int badStatus;
    int partialContent;
  } cases[] = {
    {"206 Partial Content", 0, 1}, {"302 Found", 1, 0}, {"20", 1, 0}, {"200 OK", 0, 0}, {"", 1, 0},
  };
  const RowId row = addDownload(1);
  // One entry serves all cases, so each status has to write both flags afresh: the 302 after the
  // 206 must clear partialContent again. A text shorter than three characters counts as a bad
  // status.
  for (const auto& c : cases) {
    report(62, c.status);
    EXPECT_EQ(entryOf(row).badStatus, c.badStatus) << c.status;
    EXPECT_EQ(entryOf(row).partialContent, c.partialContent) << c.status;
  }
}

TEST_F(ReportProcessing, StartReportsResetTheByteCountersButTheirLogTwinsDoNot) {
  const RowId row = addDownload(1);
  DownloadEntry& entry = entryOf(row);
  // Run again before each group, since a reset by the previous report would otherwise hide whether
  // the next one resets too.
  const auto setCounters = [&] { entry.doneBytes = entry.prevDoneBytes = 500; };
  setCounters();
  report(75, "10:00");
  EXPECT_EQ(entry.doneBytes, 0);
  EXPECT_EQ(entry.prevDoneBytes, 0);
  setCounters();
  report(76, "http://h/f");
  EXPECT_EQ(entry.doneBytes, 0);
  EXPECT_EQ(entry.urlText, "http://h/f");
  setCounters();
  report(191, "10:00");
  // Kind 192 sets the URL as 76 does but must keep the byte counters at 500.
  report(192, "http://h/g");
  EXPECT_EQ(entry.doneBytes, 500);
  EXPECT_EQ(entry.urlText, "http://h/g");
}

TEST_F(ReportProcessing, LengthOfAPlainDownload) {
  const RowId row = addDownload(1);
  // Five times 2 to the power of 30 does not fit in 32 bits, so a narrower type anywhere on the
  // way would show in the number or the column.
  report(103, "5368709120");
  EXPECT_EQ(entryOf(row).totalBytes, 5368709120);
  EXPECT_EQ(entryOf(row).sizeText, "5,368,709,120");
  EXPECT_TRUE(hooks.plans.empty());
}

// The same kind 103 does more when the entry is a probe: it asks the hook for a plan, passing the
// length as text, and moves the entry on to split mode. Size and total are still filled in as for
// a plain download.
TEST_F(ReportProcessing, TheLengthOfAProbePlansTheSegments) {
  const RowId row = addDownload(4);
  entryOf(row).segMode = segModeProbe;
  entryOf(row).segCount = 3;
  report(103, "1000", 4);
  ASSERT_EQ(hooks.plans.size(), 1u);
  EXPECT_EQ(hooks.plans[0].parentId, 4);
  EXPECT_EQ(hooks.plans[0].lengthText, "1000");
  EXPECT_EQ(entryOf(row).segMode, segModeSplit);
  EXPECT_EQ(entryOf(row).totalBytes, 1000);
  EXPECT_EQ(entryOf(row).sizeText, "1,000");
}

TEST_F(ReportProcessing, ASegmentsSizeIsTheByteCountOfItsRange) {
  const RowId parent = addSplitDownload(3, 3, 1000);  // 1-333, 334-666, 667-1000
  report(103, "333", 3, 0);
  // 1000 bytes do not divide evenly by three, so the last segment takes the remainder: 667 to 1000
  // is 334 bytes.
  report(103, "334", 3, 2);
  EXPECT_EQ(segmentOf(parent, 0).sizeText, "333");
  EXPECT_EQ(segmentOf(parent, 2).sizeText, "334");
  EXPECT_EQ(segmentOf(parent, 0).totalBytes, 333);
  EXPECT_EQ(entryOf(parent).totalBytes, 1000) << "a segment's length is not the parent's";
}

TEST_F(ReportProcessing, SegmentReportsGoToTheSegmentOfTheirIndex) {
  const RowId parent = addSplitDownload(3, 3, 999);
  report(2, "one", 3, 1);
  EXPECT_EQ(splitLines(segmentOf(parent, 1).logText).back(), "Removing one");
  EXPECT_EQ(segmentOf(parent, 0).logText, kFirstLine);
  EXPECT_EQ(entryOf(parent).logText, kFirstLine);
  // There are three segments, so index 7 fits none. The report has to be dropped and not land in a
  // neighbouring segment.
  report(2, "lost", 3, 7);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(splitLines(segmentOf(parent, i).logText).back().find("lost"), std::string::npos);
}

TEST_F(ReportProcessing, ASegmentIsShownOnlyWhenItsOwnRowIsSelected) {
  const RowId parent = addSplitDownload(3, 2, 1000);
  list.setActiveRow(parent);
  report(2, "x", 3, 0);
  EXPECT_TRUE(window.logLines.empty());
  // Selecting the child row does not fill the window in this fixture, so only the line reported
  // afterwards appears.
  list.setActiveRow(list.childAt(parent, 0));
  report(2, "y", 3, 0);
  EXPECT_EQ(window.logLines, std::vector<std::string>{"Removing y"});
}

TEST_F(ReportProcessing, SegmentByteCountsAddUpInTheParent) {
  const RowId parent = addSplitDownload(3, 2, 4000);
  list.setActiveRow(parent);
  report(315, "50", 3, 0);
  report(316, "1000", 3, 0);
  report(316, "1500", 3, 1);
  EXPECT_EQ(segmentOf(parent, 0).doneText, "1,000 (50%)");
  // Without a percentage first, a segment shows its bytes so far, not its length.
  EXPECT_EQ(segmentOf(parent, 1).doneText, "1,500");
  // The parent adds the latest count of each segment: 1000 + 1500 = 2500 of 4000 is 62.5 percent,
  // shown as 62. The 50 percent reported for segment 0 concerns that segment alone.
  EXPECT_EQ(entryOf(parent).doneBytes, 2500);
  EXPECT_EQ(entryOf(parent).doneText, "2,500 (62%)");
  EXPECT_EQ(entryOf(parent).percent, 62);
  EXPECT_EQ(entryOf(parent).infoText, "Downloading...");
  EXPECT_EQ(window.gaugeText, "2,500 (62%)");
  EXPECT_EQ(window.gaugeValue, 62);
}

// The parent's time left: what is missing at the segments' speed together.
TEST_F(ReportProcessing, AParentShowsTheTimeTheWholeDownloadHasLeft) {
  // Units are powers of 1024 and a started second counts in full. For the second case 1000000000 /
  // 10240 is 97656.25, so 97657 seconds or 27h7min 37sec. In the third, 8000000 / 2097152 is about
  // 3.8 and gives 4.
  const struct {
    std::int64_t total;
    const char* done;
    const char* speed;
    const char* unit;
    const char* timeLeft;
  } cases[] = {
    {4000, "1000", "1000", "B/s", "0min 3sec"},
    {1000000000, "0", "10", "K/s", "27h7min 37sec"},
    {10000000, "2000000", "2", "M/s", "0min 4sec"},
  };
  for (const auto& c : cases) {
    const RowId parent = addSplitDownload(3, 2, c.total);
    report(316, c.done, 3, 0);
    report(317, c.speed, 3, 0);
    report(318, c.unit, 3, 0);
    EXPECT_EQ(entryOf(parent).timeText, c.timeLeft) << c.speed << c.unit;
    list.removeRow(parent);
  }
}

TEST_F(ReportProcessing, AParentWithoutALengthShowsZeroPercent) {
  const RowId parent = addSplitDownload(3, 2, 4000);
  // A total of zero must not be used as a divisor. The percentage is then fixed at 0 whatever has
  // arrived.
  entryOf(parent).totalBytes = 0;
  report(316, "1000", 3, 0);
  EXPECT_EQ(entryOf(parent).percent, 0);
}

TEST_F(ReportProcessing, SegmentSpeedsAddUpInTheParent) {
  const RowId parent = addSplitDownload(3, 2, 4000);
  report(317, "2.5", 3, 0);
  report(318, "K/s", 3, 0);
  // Only the whole part of the number enters the sum: 2.5 K/s counts as 2 * 1024 = 2048, so the
  // parent shows 2.00 while the segment keeps its own text 2.5.
  EXPECT_EQ(entryOf(parent).segTables->segSpeed[0], 2048);
  EXPECT_EQ(segmentOf(parent, 0).speedText, "2.5 K/s");
  EXPECT_EQ(entryOf(parent).speedText, "2.00 K/s");
  report(317, "3", 3, 1);
  report(318, "M/s", 3, 1);
  EXPECT_EQ(entryOf(parent).speedText, "3.00 M/s");
  report(317, "1", 3, 1);
  report(318, "G/s", 3, 1);
  // A new speed replaces the segment's old one and is not added to it. The parent's unit follows
  // the sum, here 1073741824 + 2048, which rounds to 1.00 G/s.
  EXPECT_EQ(entryOf(parent).segTables->segSpeed[1], 1073741824);
  EXPECT_EQ(entryOf(parent).speedText, "1.00 G/s");
}

TEST_F(ReportProcessing, ASegmentsContentTypeIsAlsoTheParents) {
  const RowId parent = addSplitDownload(3, 2, 4000);
  report(71, "application/x-iso9660-image", 3, 1);
  EXPECT_EQ(segmentOf(parent, 1).typeText, "application/x-iso9660-image");
  EXPECT_EQ(entryOf(parent).typeText, "application/x-iso9660-image");
}

TEST_F(ReportProcessing, FailureMarksTheEntryAndRunsTheFailureCommandOnlyWhenOn) {
  const RowId row = addDownload(1);
  settings.failureCommand = "notify-send failed";
  report(998, "");
  DownloadEntry& entry = entryOf(row);
  EXPECT_EQ(entry.state, stateFailed);
  EXPECT_EQ(entry.running, 0);
  EXPECT_EQ(entry.finished, 1);
  EXPECT_EQ(entry.infoText, "Download failed");
  EXPECT_EQ(splitLines(entry.logText).back(), "Download failed");
  EXPECT_TRUE(hooks.commands.empty());
  settings.runAfterFailure = 1;
  // The entry has already failed, yet the second report is handled in full again, and this time
  // the command runs because the setting is on.
  report(998, "");
  EXPECT_EQ(hooks.commands, std::vector<std::string>{"notify-send failed"});
}

TEST_F(ReportProcessing, SuccessMarksTheEntryDone) {
  const RowId row = addDownload(1);
  report(999, "");
  DownloadEntry& entry = entryOf(row);
  EXPECT_EQ(entry.state, stateDone);
  EXPECT_EQ(entry.running, 0);
  EXPECT_EQ(entry.finished, 1);
  EXPECT_EQ(entry.infoText, "Download successfully finished");
  EXPECT_EQ(splitLines(entry.logText).back(), "Download successfully finished");
  // The row stays because removing successful downloads is not switched on here.
  EXPECT_TRUE(list.contains(row));
}

TEST_F(ReportProcessing, RemovingTheSelectedSuccessfulDownloadClearsThePanel) {
  settings.removeSuccessful = 1;
  const RowId row = addDownload(1);
  list.setActiveRow(row);
  window.logLines = {"x"};
  report(999, "");
  EXPECT_FALSE(list.contains(row));
  EXPECT_TRUE(window.logLines.empty());
  // File name and texts are cleared to a single blank and not to an empty string, while the log is
  // really emptied.
  EXPECT_EQ(window.fileName, " ");
  EXPECT_EQ(window.gaugeText, " ");
  EXPECT_EQ(window.speedText, " ");
  EXPECT_EQ(window.gaugeValue, 0);
}

TEST_F(ReportProcessing, EverySegmentSuccessCompletesItAndRunsTheCommand) {
  settings.runAfterSuccess = 1;
  settings.successCommand = "echo done";
  const RowId parent = addSplitDownload(3, 3, 3000);
  for (std::uint32_t i = 0; i < 3; ++i) report(999, "", 3, i);
  ASSERT_EQ(hooks.completions.size(), 3u);
  EXPECT_EQ(hooks.completions[2].segmentIndex, 2);
  // Each segment's success runs the command, so three segments give three runs and not one for the
  // whole download.
  EXPECT_EQ(hooks.commands.size(), 3u);
  EXPECT_EQ(segmentOf(parent, 1).state, stateDone);
}

TEST_F(ReportProcessing, ASegmentedDownloadGoesOnlyOnceTheParentIsFinished) {
  settings.removeSuccessful = 1;
  const RowId parent = addSplitDownload(3, 2, 2000);
  report(999, "", 3, 0);
  EXPECT_TRUE(list.contains(parent));
  // The fixture's completion hook only records calls, so the test sets this flag by hand before
  // the last report. Removal depends on the parent being finished, not on the segment that
  // reports.
  entryOf(parent).finished = 1;  // what completing the last segment does
  report(999, "", 3, 1);
  EXPECT_FALSE(list.contains(parent));
}

TEST_F(ReportProcessing, TheUpdateCheckEndsByLosingItsRowWithoutTheSuccessCommand) {
  settings.runAfterSuccess = 1;
  settings.successCommand = "echo done";
  const RowId row = addDownload(9);
  entryOf(row).isUpdateCheck = 1;
  report(999, "", 9);
  EXPECT_EQ(completion.updateChecks, 1);
  // Removal of successful downloads is not turned on, so the row disappears only because the entry
  // is an update check.
  EXPECT_FALSE(list.contains(row));
  EXPECT_TRUE(hooks.commands.empty());
}

TEST_F(ReportProcessing, TheCompleteFileGetsItsUrlAsNote) {
  const RowId row = addDownload(1, "http://127.0.0.1/a.zip");
  report(78, "/tmp/a.zip");
  // Kind 903 has no text of its own. The path comes from the earlier 78, so that report has to
  // come first.
  report(903, "");
  ASSERT_EQ(completion.notes.size(), 1u);
  EXPECT_EQ(completion.notes[0].first, "/tmp/a.zip");
  EXPECT_EQ(completion.notes[0].second, entryOf(row).urlText);
}

TEST_F(ReportProcessing, ALateReportOfAStoppedDownloadIsHandledLikeAnyOther) {
  const RowId row = addDownload(1);
  // Puts the entry into the state of a stopped download. The failure report must still overwrite
  // the waiting state, as nothing filters reports by whether the entry is running.
  entryOf(row).running = 0;
  entryOf(row).state = stateWaiting;
  report(998, "");
  EXPECT_EQ(entryOf(row).state, stateFailed);
  EXPECT_EQ(entryOf(row).finished, 1);
}

}  // namespace
}  // namespace pullvex

namespace pullvex {
namespace {

// Any order of any acted-on kinds with odd texts, for known and unknown rows and
// segments, selected or not, leaves the list consistent and the program running.
TEST_F(ReportProcessing, AnySequenceOfReportsIsHandledSafely) {
  // With this on, success reports take rows away in the middle of a round, so later reports also
  // meet ids that have just vanished.
  settings.removeSuccessful = 1;
  settings.runAfterSuccess = 1;
  settings.successCommand = "true";
  std::vector<std::int32_t> kinds;
  for (int kind = 0; kind <= 1000; ++kind) {
    if (isActedOnKind(kind)) kinds.push_back(kind);
  }
  // The texts aim at the number parsing and line handling: empty, negative, too large for 64 bits,
  // fractional, very long, and bare line feeds. The one with a zero byte needs its explicit
  // length, or it would end at the first letter.
  const std::string texts[] = {
    "",    "1", "-5", "99999999999999999999", "12.5", "K/s", "206 x", std::string(300, 'x'), std::string("a\0b", 3),
    "\n\n"};
  std::uint32_t seed = 1;
  // A fixed seed and unsigned arithmetic, which wraps without undefined behaviour, give a
  // pseudo-random sequence that does not depend on the clock.
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 20; ++round) {
    // Rows removed in the previous round are added again. This also keeps the list from being
    // empty, which the modulo two lines further down relies on.
    if (list.findByDownloadId(1) == noRow) addDownload(1);
    if (list.findByDownloadId(2) == noRow) addSplitDownload(2, 3, 3000);
    list.setActiveRow(list.rowsInDisplayOrder()[next() % list.rowsInDisplayOrder().size()]);
    for (int i = 0; i < 500; ++i) {
      const std::int32_t kind = kinds[next() % kinds.size()];
      // Ids run from 1 to 3 and 3 is never added. Indexes run from 0 to 4 while the split download
      // has only three segments, so unknown rows and segments are hit regularly.
      report(kind, texts[next() % std::size(texts)], 1 + static_cast<std::int32_t>(next() % 3), next() % 5);
    }
  }
  for (RowId row : list.rowsInDisplayOrder()) {
    const DownloadEntry& entry = *list.entry(row);
    EXPECT_GE(entry.state, stateWaiting);
    EXPECT_LE(entry.state, stateDone);
  }
}

}  // namespace
}  // namespace pullvex
