// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/locale_chars.h"

#include <clocale>
#include <string>

namespace pullvex {
namespace {

bool isOneAsciiChar(const std::string& text) {
  return text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80;
}

}  // namespace

// localeconv() directly: platform/locale_numbers.h and engine/download_state.h both
// define a pullvex::LocaleNumbers, and one program cannot hold both definitions.
LocaleChars readUserLocaleChars() {
  std::setlocale(LC_NUMERIC, "");
  const std::lconv* conv = std::localeconv();
  const std::string decimalPoint = conv && conv->decimal_point ? conv->decimal_point : ".";
  const std::string groupSeparator = conv && conv->thousands_sep ? conv->thousands_sep : "";
  std::setlocale(LC_NUMERIC, "C");
  LocaleChars chars;
  if (isOneAsciiChar(decimalPoint)) chars.decimalPoint = decimalPoint[0];
  if (isOneAsciiChar(groupSeparator)) chars.groupSeparator = groupSeparator[0];
  else if (!groupSeparator.empty()) chars.groupSeparator = ' ';
  return chars;
}

}  // namespace pullvex
