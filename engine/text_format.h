// SPDX-License-Identifier: GPL-3.0-or-later
// Number texts as the list shows them. Numbers from workers are parsed here without
// the process locale; only the separators given by the caller are the user's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locale_numbers.h"

namespace pullvex {

struct DownloadEntry;

// The digits with the separator between groups of three, counted from the right; a
// leading "-" stays in front: 1234567 gives 1,234,567 and -1234 gives -1,234. With
// kNoGrouping the digits stay as they are.
[[nodiscard]] std::string grouped(std::string_view digits, char groupSeparator);
[[nodiscard]] std::string groupedNumber(std::int64_t value, char groupSeparator);

// Every "." of text becomes the decimal point (nothing changes for ".").
void localizeDecimalPoint(std::string& text, char decimalPoint);

// The value of the decimal number at the start of text, after optional blanks and an
// optional sign; 0 when no digit follows; stops at the first non-digit ("1,234" is 1).
// Saturates instead of overflowing.
[[nodiscard]] std::int64_t leadingNumber(std::string_view text);

// text without the blanks, tabs and line breaks around it.
[[nodiscard]] std::string trimmedText(std::string_view text);

// grouped(text), except on a segment entry, where it is the grouped number of bytes of
// its range (segFirst to segLast, both inclusive).
[[nodiscard]] std::string lengthText(const DownloadEntry& entry, std::string_view text, char groupSeparator);

// savedFile for the file-name field: cut to 25 + "(...)" + 25 characters when
// cutLongStrings is on and it is longer than 50 characters.
[[nodiscard]] std::string shortFileName(std::string_view savedFile, bool cutLongStrings);

}  // namespace pullvex
