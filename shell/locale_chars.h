// SPDX-License-Identifier: GPL-3.0-or-later
// The user's decimal point and digit-group separator as the single characters the
// number display puts between digits.
#pragma once

#include <string>

namespace pullvex {

struct LocaleChars {
  char decimalPoint = '.';
  char groupSeparator = ',';
};

// Reads the user's numeric locale (LC_NUMERIC from the environment) and puts the C
// numeric locale back, so that parsing and printing of numbers elsewhere stay
// locale-independent. A separator that is not one ASCII character (a UTF-8 narrow
// no-break space, say) is shown as a blank; a locale without one (C) groups nothing.
[[nodiscard]] LocaleChars readUserLocaleChars();
// The mapping itself, from the locale's texts.
[[nodiscard]] LocaleChars localeCharsFrom(const std::string& decimalPoint,
                                          const std::string& groupSeparator);

}  // namespace pullvex
