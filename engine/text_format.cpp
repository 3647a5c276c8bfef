// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text_format.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/download_entry.h"

namespace pullvex {

std::string grouped(std::string_view digits, char groupSeparator) {
  if (groupSeparator == kNoGrouping) return std::string(digits);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  // The sign is taken off first so that it does not count as a digit: "-123" would otherwise come
  // out as "-,123".
  if (!digits.empty() && digits.front() == '-') {
    out.push_back('-');
    digits.remove_prefix(1);
  }
  // Length of the short group in front, 0 when the digits divide evenly: 1234567 has 7 digits, so
  // 1, and separators go before indexes 1 and 4.
  const std::size_t firstGroup = digits.size() % 3;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // The i != 0 test keeps 123456, whose firstGroup is 0, from starting with a separator.
    if (i != 0 && i >= firstGroup && (i - firstGroup) % 3 == 0) out.push_back(groupSeparator);
    out.push_back(digits[i]);
  }
  return out;
}

std::string groupedNumber(std::int64_t value, char groupSeparator) {
  // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of
  // room.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return grouped(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), groupSeparator);
}

void localizeDecimalPoint(std::string& text, char decimalPoint) {
  if (decimalPoint != '.') std::replace(text.begin(), text.end(), '.', decimalPoint);
}

std::int64_t leadingNumber(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    const int digit = text[pos] - '0';
    // Tested before multiplying, since signed overflow is undefined: after 922337203685477580 a
    // digit 7 still fits, an 8 saturates.
    if (value > (kMax - digit) / 10) {
      value = kMax;
      break;
    }
    value = value * 10 + digit;
  }
  // A saturated negative number gives -kMax, one above the type's minimum.
  return negative ? -value : value;
}

std::string lengthText(const DownloadEntry& entry, std::string_view text, char groupSeparator) {
  // segLength is segLast - segFirst, one short of the inclusive range's byte count.
  if (entry.segMode == segModeSegment) return groupedNumber(entry.segLast - entry.segFirst + 1, groupSeparator);
  return grouped(text, groupSeparator);
}

std::string shortFileName(std::string_view savedFile, bool cutLongStrings) {
  if (cutLongStrings && savedFile.size() > longTextLimit) return cutLongText(savedFile);
  return std::string(savedFile);
}

std::string trimmedText(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  // Text of blanks alone ends here; substr would throw for npos.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

}  // namespace pullvex
