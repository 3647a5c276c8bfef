// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/rate_sampler.h"

#include <gtest/gtest.h>

#include "engine/engine_fixture.h"

namespace pullvex {
namespace {

using test::EngineFixture;

// A rate stays in whole bytes up to 10239 and changes unit only at ten of the next one: 10 * 1024
// = 10240 gives "10.00 KB/s", and 10 * 1048576 = 10485760 gives "10.00 MB/s". There is no step
// above MB/s, so 1073741824 reads "1024.00 MB/s", and a negative rate is printed in B/s with its
// sign.
TEST(RateText, ChangesUnitAtTheTableBoundaries) {
  const struct {
    std::int64_t rate;
    const char* expected;
  } cases[] = {
    {10239, "10239 B/s"},     {10240, "10.00 KB/s"}, {10485759, "10240.00 KB/s"},
    {10485760, "10.00 MB/s"}, {0, "0 B/s"},          {-300, "-300 B/s"},
    {20480, "20.00 KB/s"},    {15360, "15.00 KB/s"}, {1073741824, "1024.00 MB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(rateText(c.rate), c.expected) << c.rate;
}

TEST(RateText, UsesTheGivenDecimalPoint) { EXPECT_EQ(rateText(15360, ','), "15,00 KB/s"); }

// Unlike rateText, the unit changes as soon as the rate is greater than one of the next unit. 1024
// itself still reads "1024.00 B/s", while 1025 / 1024 rounds to "1.00 K/s". Plain bytes get two
// decimals here too.
TEST(ParentSpeedText, ComparesStrictlyAndUsesTheGivenDecimalPoint) {
  const struct {
    double rate;
    const char* expected;
  } cases[] = {
    {1024, "1024.00 B/s"}, {1025, "1.00 K/s"},       {0, "0.00 B/s"},    {1048576, "1024.00 K/s"},
    {1048577, "1.00 M/s"}, {1073741825, "1.00 G/s"}, {2560, "2.50 K/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(parentSpeedText(c.rate), c.expected) << c.rate;
  EXPECT_EQ(parentSpeedText(2560, ','), "2,50 K/s");
}

class RateSamplerTest : public EngineFixture {};

// Report 316 carries a running byte total, and a sample is the growth since the sample before it.
TEST_F(RateSamplerTest, TheSelectedRowShowsItsNewestSampleAndSeries) {
  const RowId row = addDownload(1);
  list.setActiveRow(row);
  report(316, "20480");
  sampleRates(engine);
  EXPECT_EQ(window.speedText, "20.00 KB/s");
  // The series has a fixed length of 64 with the newest sample last, so index 62 is the one before
  // it and is still 0 after a single sample.
  ASSERT_EQ(window.speedometer.size(), 64u);
  EXPECT_EQ(window.speedometer.back(), 20480);
  EXPECT_EQ(window.speedometer[62], 0);
  // Zero means that each beginPanelChange was matched by an endPanelChange.
  EXPECT_EQ(window.openPanelChanges, 0);

  // The total grows from 20480 to 30720, so the new sample is 10240 and the old one moves from
  // index 63 to 62.
  report(316, "30720");
  sampleRates(engine);
  EXPECT_EQ(window.speedometer[62], 20480);
  EXPECT_EQ(window.speedometer.back(), 10240);
  EXPECT_EQ(window.speedText, "10.00 KB/s");
}

TEST_F(RateSamplerTest, AResumedTransferCountsOnlyWhatArrivedAfterTheResumePoint) {
  const RowId row = addDownload(1);
  // The total must be known before report 69 arrives, because the resume point is worked out from
  // it: 12000 - 5000 still to come = 7000.
  entryOf(row).totalBytes = 12000;
  report(62, "206 Partial Content");
  report(69, "5000");
  EXPECT_EQ(entryOf(row).resumeOffset, 7000);
  // The first sample counts from the resume point, 8000 - 7000 = 1000. The next counts from the
  // total before it, 9500 - 8000 = 1500. Without the offset the first would show 8000 bytes as if
  // they had just arrived.
  report(316, "8000");
  sampleRates(engine);
  EXPECT_EQ(entryOf(row).rateHistory.back(), 1000);
  EXPECT_EQ(entryOf(row).partialContent, 0);
  report(316, "9500");
  sampleRates(engine);
  EXPECT_EQ(entryOf(row).rateHistory.back(), 1500);
}

TEST_F(RateSamplerTest, ADecimalCommaLocaleShowsACommaInTheSpeedText) {
  engine.locale.decimalPoint = ',';
  const RowId row = addDownload(1);
  list.setActiveRow(row);
  report(316, "15360");
  sampleRates(engine);
  EXPECT_EQ(window.speedText, "15,00 KB/s");
}

// The last argument of report is the download id, which routes each total to its own row.
TEST_F(RateSamplerTest, WithoutASelectionEveryTopLevelRowIsSampledAndTheWindowLeftAlone) {
  const RowId first = addDownload(1);
  const RowId second = addDownload(2);
  report(316, "100", 1);
  report(316, "200", 2);
  sampleRates(engine);
  EXPECT_EQ(entryOf(first).rateHistory.back(), 100);
  EXPECT_EQ(entryOf(second).rateHistory.back(), 200);
  EXPECT_EQ(window.speedometerUpdates, 0);
  EXPECT_EQ(window.speedText, "");
}

// The bytes are reported for segment 0 of download 1, yet the sample lands in the parent's
// history. Selecting the segment's row therefore shows a flat series and "0 B/s".
TEST_F(RateSamplerTest, SegmentRowsAreNotSampledAndShowZero) {
  const RowId parent = addSplitDownload(1, 2, 1000);
  report(316, "300", 1, 0);
  list.setActiveRow(list.childAt(parent, 0));
  sampleRates(engine);
  EXPECT_EQ(entryOf(parent).rateHistory.back(), 300);  // the parent sums its segments
  EXPECT_EQ(window.speedText, "0 B/s");
  EXPECT_EQ(window.speedometer, std::vector<std::int64_t>(64, 0));
}

TEST_F(RateSamplerTest, ShowSelectedEntryLoadsTheWholePanelAndScrollsToTheEnd) {
  const RowId row = addDownload(1);
  DownloadEntry& entry = entryOf(row);
  entry.logText = "one\ntwo\nthree";
  entry.shortFile = "file.zip";
  entry.percent = 45;
  entry.doneText = "1,234 (45%)";
  entry.rateHistory.back() = 20480;
  window.visibleLines = 2;
  showSelectedEntry(engine, entry);
  EXPECT_EQ(window.logLines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(window.fileName, "file.zip");
  EXPECT_EQ(window.gaugeValue, 45);
  EXPECT_EQ(window.gaugeText, "1,234 (45%)");
  EXPECT_EQ(window.speedText, "20.00 KB/s");
  // Three lines with two visible put the first visible line at 3 - 2 = 1.
  EXPECT_EQ(window.firstVisible, 1);
  EXPECT_EQ(window.panelChanges, 1);

  // An empty log must give no lines at all, not one empty line.
  entry.logText.clear();
  showSelectedEntry(engine, entry);
  EXPECT_TRUE(window.logLines.empty());
}

TEST_F(RateSamplerTest, ClearingThePanelFlattensTheSpeedOMeterToo) {
  const RowId row = addDownload(1);
  list.setActiveRow(row);
  report(316, "20480");
  sampleRates(engine);
  // The series must be nonzero first, or the check after clearing would prove nothing.
  ASSERT_EQ(window.speedometer.back(), 20480);
  clearInformationPanel(engine);
  EXPECT_EQ(window.speedometer, std::vector<std::int64_t>(64, 0));
  EXPECT_EQ(window.gaugeValue, 0);
}

}  // namespace
}  // namespace pullvex
