// SPDX-License-Identifier: GPL-3.0-or-later
// The user's decimal point and digit-group separator: the locale's own texts, read once
// at start-up, and the single characters the number display puts between digits.
#pragma once

#include <string>

namespace pullvex {

struct LocaleNumbers {
  std::string decimalPoint = ".";
  std::string groupSeparator;  // empty: no digit grouping (the C locale)
};

// From localeconv(); call after setlocale(LC_ALL, ""). The texts are the locale's own
// bytes (a UTF-8 locale may use several bytes, e.g. a narrow no-break space); an empty
// decimal point becomes ".".
[[nodiscard]] LocaleNumbers readLocaleNumbers();

// A group separator that stands for "no grouping" (a locale like C has none).
inline constexpr char kNoGrouping = '\0';

// The separators as the display shows them: one character each.
struct NumberSeparators {
  char decimalPoint = '.';
  char groupSeparator = ',';
};

// Reads the user's numeric locale (LC_NUMERIC from the environment) and puts the C
// numeric locale back, so that parsing and printing of numbers elsewhere stay
// locale-independent. A separator that is not one ASCII character (a UTF-8 narrow
// no-break space, say) is shown as a blank; a locale without one (C) groups nothing.
[[nodiscard]] NumberSeparators readUserNumberSeparators();
// The mapping itself, from the locale's texts.
[[nodiscard]] NumberSeparators numberSeparatorsFrom(const std::string& decimalPoint, const std::string& groupSeparator);

}  // namespace pullvex
