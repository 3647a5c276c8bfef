// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text_format.h"

#include <gtest/gtest.h>

#include <string>

#include "core/download_entry.h"

namespace pullvex {
namespace {

// Checks the exact display text made from numbers, byte counts and file names, and the reverse
// step of reading a number from the start of a text. Where a test walks a table of cases, it
// streams the input into the failure message, so that a broken row can be told from its
// neighbours. Separators and decimal points are passed in as arguments, and the expected strings
// follow from those. The tests share no state and can run in any order.
struct GroupCase {
  const char* digits;
  char separator;
  const char* expected;
};

TEST(Grouped, PutsTheSeparatorBetweenGroupsOfThreeFromTheRight) {
  const GroupCase cases[] = {
    {"1234", ',', "1,234"},
    {"-1234567", ',', "-1,234,567"},
    {"999", ',', "999"},
    {"1234567", ',', "1,234,567"},
    {"123456", ',', "123,456"},
    {"12", ',', "12"},
    {"", ',', ""},
    {"-", ',', "-"},
    {"-12", ',', "-12"},
    {"1000", '.', "1.000"},
    {"1234567890", ' ', "1 234 567 890"},
    {"1234567", kNoGrouping, "1234567"},  // a locale without a separator (C)
  };
  for (const auto& c : cases) EXPECT_EQ(grouped(c.digits, c.separator), c.expected) << c.digits;
}

TEST(Grouped, NumbersOfEveryWidthIncludingMoreThan32Bits) {
  EXPECT_EQ(groupedNumber(0, ','), "0");
  EXPECT_EQ(groupedNumber(-1000, ','), "-1,000");
  // 5368709120 is 5 * 2^30; cut to 32 bits it would come out as 1,073,741,824.
  EXPECT_EQ(groupedNumber(5368709120, ','), "5,368,709,120");
}

TEST(LocalizeDecimalPoint, ReplacesEveryPointOnlyForAnotherDecimalPoint) {
  std::string text = "1.2.3";
  localizeDecimalPoint(text, '.');
  EXPECT_EQ(text, "1.2.3");
  localizeDecimalPoint(text, ',');
  EXPECT_EQ(text, "1,2,3");
}

TEST(LeadingNumber, ReadsTheDigitsAtTheStartAfterBlanksAndASign) {
  // Reading stops at the first character that is not a digit, so "1,234" gives 1, and a value too
  // large for 64 bits is held at INT64_MAX instead of wrapping.
  const struct {
    const char* text;
    std::int64_t expected;
  } cases[] = {
    {"1234", 1234},
    {"  42 bytes", 42},
    {"-17", -17},
    {"+5", 5},
    {"1,234", 1},
    {"abc", 0},
    {"", 0},
    {"3000000000", 3000000000},
    {"99999999999999999999999", INT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(leadingNumber(c.text), c.expected) << c.text;
}

TEST(LengthText, IsTheByteCountOfTheInclusiveRangeOnASegment) {
  DownloadEntry plain;
  EXPECT_EQ(lengthText(plain, "1234567", ','), "1,234,567");
  const struct {
    std::int64_t first;
    std::int64_t last;
    const char* expected;
  } cases[] = {
    {1, 3000000, "3,000,000"},
    {7, 10, "4"},
    {5, 5, "1"},
    {3221225473, 6442450944, "3,221,225,472"},
  };
  for (const auto& c : cases) {
    // A segment must ignore the length text passed in: 7 to 10 stores a length of 3 but covers
    // bytes 7, 8, 9 and 10, so "4" is expected.
    DownloadEntry segment;
    segment.segMode = segModeSegment;
    segment.segFirst = c.first;
    segment.segLast = c.last;
    segment.segLength = c.last - c.first;  // as stored: one short of the byte count
    EXPECT_EQ(lengthText(segment, "1234567", ','), c.expected) << c.first << "-" << c.last;
  }
}

TEST(ShortFileName, CutsOnlyNamesLongerThan50WithTheSettingOn) {
  const std::string fifty(50, 'a');
  // 25 + 1 + 25 makes 51 characters, the shortest name that is cut. Only the "X" in the middle is
  // dropped, and the five characters of "(...)" make the result 55 long, longer than the name
  // itself.
  std::string fiftyOne = std::string(25, 'b') + "X" + std::string(25, 'c');
  EXPECT_EQ(shortFileName(fifty, true), fifty);
  const std::string cut = shortFileName(fiftyOne, true);
  EXPECT_EQ(cut.size(), 55u);
  EXPECT_EQ(cut, std::string(25, 'b') + "(...)" + std::string(25, 'c'));
  EXPECT_EQ(shortFileName(fiftyOne, false), fiftyOne);
}

}  // namespace
}  // namespace pullvex
