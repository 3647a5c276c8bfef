// SPDX-License-Identifier: GPL-3.0-or-later
// What one download keeps of hostile or flooding reports: texts shown cut at a sane
// length, and a log that keeps its newest lines and says how many went.
#include "engine/entry_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/engine_fixture.h"

namespace pullvex {
namespace {

using test::EngineFixture;

constexpr std::int32_t kNoteHead = 281;
constexpr std::int32_t kNoteText = 282;
constexpr std::int32_t kInfoFromText = 194;  // Info "Saving as: t"

std::int64_t lineCountOf(const std::string& text) { return std::count(text.begin(), text.end(), '\n') + 1; }

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
std::string lastLine(const std::string& text) { return text.substr(text.rfind('\n') + 1); }

class EntryLogTest : public EngineFixture {};

TEST_F(EntryLogTest, ALongReportTextIsShownCutAndSaysHowMuchWasCut) {
  const RowId row = addDownload(1);
  list.setActiveRow(row);
  const std::string reason(64 * 1024, 'R');
  report(kInfoFromText, std::string(10000, 'p'));
  report(kNoteHead, "ERROR 503");
  report(kNoteText, reason);

  const DownloadEntry& entry = entryOf(row);
  const std::string logged = lastLine(entry.logText);
  EXPECT_LE(logged.size(), kMaxUncutTextBytes);
  EXPECT_EQ(logged.substr(0, 11), "ERROR 503: ");
  const std::string cut = " [... " + std::to_string(64 * 1024 + 11 - 4096).insert(2, ",") + " more bytes cut]";
  EXPECT_EQ(logged.substr(logged.size() - cut.size()), cut);
  EXPECT_EQ(window.logLines.back(), logged) << "the visible log shows the cut line too";
  EXPECT_LE(entry.lineText.size(), kMaxUncutTextBytes);
  EXPECT_LE(entry.infoText.size(), kMaxUncutTextBytes);
  EXPECT_NE(entry.infoText.find(" more bytes cut]"), std::string::npos);
}

TEST_F(EntryLogTest, ACutNeverSplitsAUtf8Character) {
  MessageTable messages;
  const std::string text = std::string(4095, 'a') + "\xC3\xA4" + std::string(100, 'b');
  const std::string shown = cappedShownText(text, messages);
  EXPECT_EQ(shown.substr(0, 4096), std::string(4095, 'a') + " ");
  EXPECT_EQ(cappedShownText(std::string(kMaxUncutTextBytes, 'c'), messages).size(), kMaxUncutTextBytes);
  EXPECT_EQ(cappedShownText("short", messages), "short");
}

// 20,000 short lines, then 2,000 lines of 4 KiB: the log keeps at most 5,000 lines and
// 1 MiB, the newest line last, and its first line counts what was dropped.
TEST_F(EntryLogTest, AFloodOfLinesKeepsABoundedTailThatSaysHowManyWereDropped) {
  const RowId row = addDownload(1);
  list.setActiveRow(row);
  for (int i = 0; i < 20000; ++i) {
    report(kNoteHead, "Note");
    report(kNoteText, "line " + std::to_string(i));
  }
  const DownloadEntry& entry = entryOf(row);
  EXPECT_LE(lineCountOf(entry.logText), kMaxLogLines + 1);
  EXPECT_EQ(lastLine(entry.logText), "Note: line 19999");
  const std::string note = firstLine(entry.logText);
  ASSERT_EQ(note.front(), '[') << note;
  ASSERT_NE(note.find(" earlier lines dropped]"), std::string::npos) << note;
  std::string count = note.substr(1, note.find(' ') - 1);
  count.erase(std::remove(count.begin(), count.end(), ','), count.end());
  // The entry's own first line and the 20,000 report lines: every one is kept or counted.
  EXPECT_EQ(std::stoll(count) + lineCountOf(entry.logText) - 1, 20001) << note;
  EXPECT_LE(window.logLines.size(), static_cast<std::size_t>(kMaxLogLines + 1)) << "the visible log is bounded too";
  EXPECT_EQ(window.logLines.back(), "Note: line 19999");

  for (int i = 0; i < 2000; ++i) {
    report(kNoteHead, "Note");
    report(kNoteText, std::string(4000, 'x') + std::to_string(i));
  }
  EXPECT_LE(entry.logText.size(), kMaxLogBytes);
  EXPECT_EQ(lastLine(entry.logText), "Note: " + std::string(4000, 'x') + "1999");
  EXPECT_NE(firstLine(entry.logText).find(" earlier lines dropped]"), std::string::npos);
}

}  // namespace
}  // namespace pullvex
