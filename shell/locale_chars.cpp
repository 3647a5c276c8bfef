// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/locale_chars.h"

#include <clocale>
#include <string>

#include "engine/text_format.h"
#include "platform/locale_numbers.h"

namespace pullvex {
namespace {

// Reduces the locale's number separators to single characters for display. readUserLocaleChars
// fetches the texts, and localeCharsFrom maps them without touching the locale.
bool isOneAsciiChar(const std::string& text) {
  return text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80;
}

}  // namespace

LocaleChars readUserLocaleChars() {
  // setlocale acts on the whole process, so until the "C" call below other threads also see the
  // user's numeric locale.
  std::setlocale(LC_NUMERIC, "");
  const LocaleNumbers numbers = readLocaleNumbers();
  std::setlocale(LC_NUMERIC, "C");
  return localeCharsFrom(numbers.decimalPoint, numbers.groupSeparator);
}

LocaleChars localeCharsFrom(const std::string& decimalPoint, const std::string& groupSeparator) {
  LocaleChars chars;
  // A decimal point of several bytes leaves the default '.' in place.
  if (isOneAsciiChar(decimalPoint)) chars.decimalPoint = decimalPoint[0];
  if (isOneAsciiChar(groupSeparator)) chars.groupSeparator = groupSeparator[0];
  else if (groupSeparator.empty()) chars.groupSeparator = kNoGrouping;
  else chars.groupSeparator = ' ';
  return chars;
}

}  // namespace pullvex
