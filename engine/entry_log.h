// SPDX-License-Identifier: GPL-3.0-or-later
// The bounds of what one download keeps of its reports: a text from a report is shown
// up to a sane length and cut visibly, and each entry's log keeps only its newest
// lines, its first line saying how many earlier ones were dropped. So a server that
// sends 64 KiB reasons for every file of a crawl, or a peer that floods reports, costs
// a bounded amount of memory per download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pullvex {

struct DownloadEntry;
class MessageTable;

inline constexpr std::size_t kMaxShownTextBytes = 4096;
// A text at most this long is shown whole, so one that was cut already (a column that
// a log line repeats) is not cut again.
inline constexpr std::size_t kMaxUncutTextBytes = kMaxShownTextBytes + 64;
inline constexpr std::size_t kMaxLogBytes = std::size_t{1} << 20;
inline constexpr std::int64_t kMaxLogLines = 5000;

// text when it has at most kMaxUncutTextBytes, else its first kMaxShownTextBytes bytes (not splitting a UTF-8 sequence) followed
// by " [... 61,440 more bytes cut]".
[[nodiscard]] std::string cappedShownText(std::string_view text, const MessageTable& messages,
                                          char groupSeparator = ',');

// After a line was added to entry.logText: when the log holds more than kMaxLogLines
// lines or kMaxLogBytes bytes, drops its oldest lines (down to nine tenths of both, so
// the work is rare) and puts "[1,234 earlier lines dropped]" first. True when it did.
bool boundEntryLog(DownloadEntry& entry, const MessageTable& messages, char groupSeparator = ',');

}  // namespace pullvex
