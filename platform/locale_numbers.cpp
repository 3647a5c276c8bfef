// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/locale_numbers.h"

#include <climits>
#include <clocale>

namespace pullvex {
namespace {

// Turns the locale's number texts into the single characters that the display uses.
// readUserNumberSeparators sets LC_NUMERIC from the environment, reads the texts, sets it to "C"
// and maps them with numberSeparatorsFrom. setlocale acts on the whole process, so no other thread
// should be formatting numbers meanwhile.
bool isOneAsciiChar(const std::string& text) { return text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80; }

}  // namespace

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

NumberSeparators readUserNumberSeparators() {
  std::setlocale(LC_NUMERIC, "");
  // The texts are copied into strings here, since the next setlocale may overwrite what localeconv
  // returned.
  const LocaleNumbers numbers = readLocaleNumbers();
  std::setlocale(LC_NUMERIC, "C");
  return numberSeparatorsFrom(numbers.decimalPoint, numbers.groupSeparator);
}

NumberSeparators numberSeparatorsFrom(const std::string& decimalPoint, const std::string& groupSeparator) {
  NumberSeparators separators;
  // Any other decimal point leaves the default '.', whereas a group separator of several bytes
  // becomes a blank below.
  if (isOneAsciiChar(decimalPoint)) separators.decimalPoint = decimalPoint[0];
  if (isOneAsciiChar(groupSeparator))
    separators.groupSeparator = groupSeparator[0];
  else if (groupSeparator.empty())
    separators.groupSeparator = kNoGrouping;
  else
    separators.groupSeparator = ' ';
  return separators;
}

}  // namespace pullvex
