// SPDX-License-Identifier: GPL-3.0-or-later
// The arithmetic of segmented downloads: counts, lengths, ranges and block file names.
#include "engine/segments.h"

#include <limits>

namespace pullvex {

// Takes one to three decimal digits and nothing else, so "007" gives 7 while "+4", "0" and a
// fourth digit give nullopt. The length limit also keeps the sum at 999 or less.
std::optional<std::int32_t> parseSegmentCount(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  std::int32_t count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + (c - '0');
  }
  if (count < 1 || count > maxSegments) return std::nullopt;
  return count;
}

// Skips commas and stops at the first other non-digit: "1,234 bytes" gives 1234, and text without
// a leading digit gives 0.
std::int64_t parseLengthText(std::string_view text) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t total = 0;
  for (const char c : text) {
    if (c == ',') continue;
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    // Tested before the multiplication, because signed overflow is undefined; a number too large
    // is returned as kMax.
    if (total > (kMax - digit) / 10) return kMax;
    total = total * 10 + digit;
  }
  return total;
}

// Ranges count bytes from 1 with both ends included, and the last one takes the remainder: 10
// bytes in 3 segments give 1-3, 4-6 and 7-10.
std::vector<SegmentRange> planSegmentRanges(std::int64_t total, std::int32_t count) {
  std::vector<SegmentRange> ranges;
  if (count < 1) return ranges;
  const std::int64_t per = total / count;
  ranges.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int64_t length = i + 1 < count ? per : total - static_cast<std::int64_t>(count - 1) * per;
    const std::int64_t first = static_cast<std::int64_t>(i) * per + 1;
    ranges.push_back({first, static_cast<std::int64_t>(i) * per + length});
  }
  return ranges;
}

std::string segmentFileName(std::string_view name, std::int32_t index) {
  std::string file(name);
  file += ".block.";
  file += std::to_string(index);
  return file;
}

std::string joinedNameOf(std::string_view segmentZeroFile) {
  constexpr std::string_view kSuffix = ".block.0";
  if (segmentZeroFile.size() <= kSuffix.size() || !segmentZeroFile.ends_with(kSuffix)) return {};
  return std::string(segmentZeroFile.substr(0, segmentZeroFile.size() - kSuffix.size()));
}

}  // namespace pullvex
