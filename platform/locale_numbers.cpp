// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/locale_numbers.h"

#include <climits>
#include <clocale>

namespace pullvex {

LocaleNumbers readLocaleNumbers() {
  LocaleNumbers numbers;
  const std::lconv* conv = std::localeconv();
  if (!conv) return numbers;
  if (conv->decimal_point && *conv->decimal_point) numbers.decimalPoint = conv->decimal_point;
  // A locale without grouping rules groups nothing, whatever its separator says.
  const bool groups = conv->grouping && *conv->grouping > 0 && *conv->grouping != CHAR_MAX;
  if (groups && conv->thousands_sep) numbers.groupSeparator = conv->thousands_sep;
  return numbers;
}

}  // namespace pullvex
