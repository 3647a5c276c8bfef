// SPDX-License-Identifier: GPL-3.0-or-later
// The user's decimal point and digit-group separator, read once at start-up.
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

}  // namespace pullvex
