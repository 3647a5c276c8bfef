// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/entry_log.h"

#include <algorithm>

#include "core/download_entry.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "engine/text_format.h"

namespace pullvex {
namespace {

// Where a cut at most `limit` bytes in leaves no UTF-8 sequence split.
std::size_t cutPoint(std::string_view text, std::size_t limit) {
  // limit must be less than the text's size, because text[limit] is read; cappedShownText ensures
  // this. Bytes of the form 10xxxxxx continue a character, so with a two-byte character at 4095
  // and 4096 the cut moves back to 4095.
  std::size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

std::int64_t lineCount(std::string_view text) {
  // An empty text has no lines; otherwise a final newline counts as opening one more, so "a\n"
  // gives 2.
  if (text.empty()) return 0;
  return static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace

std::string cappedShownText(std::string_view text, const MessageTable& messages, char groupSeparator) {
  // A text of 4,160 bytes passes whole; one of 4,161 is cut to 4,096 and reports 65 more.
  if (text.size() <= kMaxUncutTextBytes) return std::string(text);
  const std::size_t kept = cutPoint(text, kMaxShownTextBytes);
  return std::string(text.substr(0, kept)) + messages.text(msg::queueEmpty) +
         groupedNumber(static_cast<std::int64_t>(text.size() - kept), groupSeparator) +
         messages.text(msg::moreBytesCut);
}

bool boundEntryLog(DownloadEntry& entry, const MessageTable& messages, char groupSeparator) {
  if (entry.logText.size() <= kMaxLogBytes && entry.logLines <= kMaxLogLines) return false;
  const std::string_view log = entry.logText;
  // The note of an earlier trim is not one of the dropped lines.
  std::size_t start = 0;
  if (entry.logLinesDropped > 0) {
    const std::size_t noteEnd = log.find('\n');
    start = noteEnd == std::string_view::npos ? log.size() : noteEnd + 1;
  }
  const std::int64_t lines = lineCount(log.substr(start));
  // The targets are 943,713 bytes and 4,500 lines. A log without a note that reaches 5,001 lines
  // drops 501, and with the new note logLines becomes 4,501.
  constexpr std::size_t keepBytes = kMaxLogBytes / 10 * 9;
  constexpr std::int64_t keepLines = kMaxLogLines / 10 * 9;
  std::size_t cut = start;
  std::int64_t dropped = 0;
  while (lines - dropped > keepLines || log.size() - cut > keepBytes) {
    const std::size_t lineEnd = log.find('\n', cut);
    if (lineEnd == std::string_view::npos) break;  // the newest line always stays
    cut = lineEnd + 1;
    ++dropped;
  }
  // Nothing could be dropped, for instance when a single huge line is left. The line count is
  // still corrected, with the old note included.
  if (dropped == 0) {
    entry.logLines = lines + (start > 0 ? 1 : 0);
    return false;
  }
  entry.logLinesDropped += dropped;
  // Built in a string of its own, because log still points into entry.logText until the last
  // append is done.
  std::string bounded = messages.text(msg::moreBytesCutEmpty) + groupedNumber(entry.logLinesDropped, groupSeparator) +
                        messages.text(msg::earlierLinesDropped);
  bounded += '\n';
  bounded.append(log.substr(cut));
  entry.logText = std::move(bounded);
  entry.logLines = lines - dropped + 1;
  return true;
}

}  // namespace pullvex
