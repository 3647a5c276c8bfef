// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/readable_sizes.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>

#include "ui/ui_text.h"

namespace pullvex {
namespace {

// Rewrites stored size and speed texts in binary units for display. readableSize tries a plain
// count, a count with its share and a bracketed pair in turn, with byteCount reading the numbers;
// readableSpeed splits number from unit at the last blank and scales by a table. An unknown form
// gives an empty result, which withReadableSpeed turns back into the unchanged text. The locale
// shapes only the output: the input is read by fixed rules.
constexpr std::string_view kGroupMarks = ",. '";

// A byte count with or without the locale's group marks.
std::optional<std::int64_t> byteCount(std::string_view text) {
  // Marks are skipped after the first digit without checking the group lengths: "20,971,520" gives
  // 20971520, while ",5" and "-5" are refused.
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
    } else if (kGroupMarks.find(c) == std::string_view::npos || digits.empty()) {
      return std::nullopt;
    }
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A count too large for 64 bits makes from_chars report an error, so it is refused rather than
  // cut short.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

QString sizeText(std::int64_t bytes, const QLocale& locale) {
  return locale.formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

QString exactText(std::int64_t bytes, const QLocale& locale, const QString& bytesWord) {
  return locale.toString(static_cast<qlonglong>(bytes)) + bytesWord;
}

// The factor is the number of bytes per second in one unit; names are matched exactly, including
// case.
struct SpeedUnit {
  std::string_view name;
  double factor;
};
constexpr std::array<SpeedUnit, 7> kSpeedUnits = {{{"B/s", 1.0},
                                                   {"K/s", 1024.0},
                                                   {"KB/s", 1024.0},
                                                   {"M/s", 1048576.0},
                                                   {"MB/s", 1048576.0},
                                                   {"G/s", 1073741824.0},
                                                   {"GB/s", 1073741824.0}}};

std::optional<double> decimalValue(std::string_view text) {
  std::string number(text);
  for (char& c : number) {
    // A comma is a decimal mark here, unlike in byteCount: "1,5" reads as 1.5, but "1,234.5"
    // becomes "1.234.5" and is refused because the parse stops at the second point.
    if (c == ',') c = '.';
  }
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (number.empty() || error != std::errc() || end != number.data() + number.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ReadableText> readableSize(std::string_view text, const QLocale& locale, const QString& bytesWord) {
  if (const std::optional<std::int64_t> bytes = byteCount(text))
    return ReadableText{sizeText(*bytes, locale), exactText(*bytes, locale, bytesWord)};
  // "1,234,567 (45%)"
  if (const std::size_t share = text.find(" ("); share != std::string_view::npos && text.ends_with("%)")) {
    // The share is carried over as it stands: "1,234,567 (45%)" shows as "1.2 MiB (45%)" in an
    // English locale.
    if (const std::optional<std::int64_t> bytes = byteCount(text.substr(0, share)))
      return ReadableText{sizeText(*bytes, locale) + toQString(text.substr(share)),
                          exactText(*bytes, locale, bytesWord)};
  }
  // "[31457280/31457280]"
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    const std::string_view inner = text.substr(1, text.size() - 2);
    const std::size_t slash = inner.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::optional<std::int64_t> done = byteCount(inner.substr(0, slash));
    const std::optional<std::int64_t> total = byteCount(inner.substr(slash + 1));
    if (!done || !total) return std::nullopt;
    // 31457280 / 1048576 is 30, so the example shows "30.0 MiB / 30.0 MiB"; in the exact text the
    // word for bytes follows the total only.
    return ReadableText{sizeText(*done, locale) + QStringLiteral(" / ") + sizeText(*total, locale),
                        locale.toString(static_cast<qlonglong>(*done)) + QStringLiteral(" / ") +
                          exactText(*total, locale, bytesWord)};
  }
  return std::nullopt;
}

std::optional<QString> readableSpeed(std::string_view text, const QLocale& locale) {
  const std::size_t blank = text.rfind(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view unit = text.substr(blank + 1);
  for (const SpeedUnit& known : kSpeedUnits) {
    if (known.name != unit) continue;
    const std::optional<double> value = decimalValue(text.substr(0, blank));
    if (!value) return std::nullopt;
    // Adding 0.5 before the cast rounds to the nearest byte: 287.23 K/s is 294123.52 bytes, taken
    // as 294124.
    return locale.formattedDataSize(static_cast<qint64>(*value * known.factor + 0.5), 2, QLocale::DataSizeIecFormat) +
           QStringLiteral("/s");
  }
  return std::nullopt;
}

QString withReadableSpeed(std::string_view text, const QLocale& locale) {
  // The speed is the last two words.
  const std::size_t unit = text.rfind(' ');
  // A blank at position 0 is excluded because unit - 1 would wrap around. With a single blank the
  // whole text is tried as a speed; in "Total speed: 300.00 KB/s" the cut falls just before
  // "300.00".
  const std::size_t value =
    unit == std::string_view::npos || unit == 0 ? std::string_view::npos : text.rfind(' ', unit - 1);
  const std::size_t from = value == std::string_view::npos ? 0 : value + 1;
  if (const std::optional<QString> speed = readableSpeed(text.substr(from), locale))
    return toQString(text.substr(0, from)) + *speed;
  return toQString(text);
}

}  // namespace pullvex
