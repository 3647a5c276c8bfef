// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/locale_numbers.h"

#include <clocale>
#include <cstring>

#include <gtest/gtest.h>

namespace pullvex {
namespace {

TEST(NumberSeparators, TakesOneAsciiCharacterAndShowsOthersAsABlank) {
  struct Case {
    const char* decimalPoint;
    const char* groupSeparator;
    char expectedPoint;
    char expectedSeparator;
  };
  // A separator that is not a single ASCII character becomes a blank: the three bytes of U+202F
  // give one ' '. An empty one gives kNoGrouping instead. A decimal point that is empty or not
  // ASCII falls back to '.'.
  const Case cases[] = {
    {".", ",", '.', ','},             // en_US
    {",", ".", ',', '.'},             // de_DE
    {",", "\xe2\x80\xaf", ',', ' '},  // fr_FR.UTF-8: narrow no-break space
    {",", "\xa0", ',', ' '},          // a Latin-1 no-break space
    {".", "", '.', kNoGrouping},      // C: no grouping
    {"", "", '.', kNoGrouping},
    {"\xd9\xab", "\xd9\xac", '.', ' '},  // Arabic separators
  };
  for (const Case& c : cases) {
    const NumberSeparators chars = numberSeparatorsFrom(c.decimalPoint, c.groupSeparator);
    EXPECT_EQ(chars.decimalPoint, c.expectedPoint) << c.decimalPoint;
    EXPECT_EQ(chars.groupSeparator, c.expectedSeparator) << c.groupSeparator;
  }
}

TEST(NumberSeparators, LeavesTheCNumericLocaleInEffect) {
  (void)readUserNumberSeparators();
  // A null locale only queries the current setting. The user's locale must not stay active, or C
  // functions such as strtod and printf would expect its decimal point.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

}  // namespace
}  // namespace pullvex
