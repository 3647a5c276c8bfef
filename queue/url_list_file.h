// SPDX-License-Identifier: GPL-3.0-or-later
// The queue file "ENVARC:Pullvex/Url.list": an IFF FORM "PREF" holding "ENTR" (the
// number of entries), the field chunks of each entry and the empty chunk "CONT".
//
// Entry n (n < 255) has chunk IDs "U", "R", (0x30 + n) mod 256 and a field letter; at
// most 255 entries can be numbered that way. Longer queues: "ENTR" says 255 and the
// first 255 entries are written exactly as above, so any reader of the format gets
// those. Every further entry follows, in order, as a nested FORM of type "URLX" whose
// chunks are "U", "R", "/" and the field letter (the byte "/" = 0x2F is the one
// entry-number byte that entries 0..254 never use). Readers that only know the classic
// layout skip nested FORMs; this reader appends them after the first 255.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/download_entry.h"

namespace pullvex {

class DownloadList;
class ErrorReporter;
class MessageTable;

inline constexpr int kClassicUrlListEntries = 255;

enum class UrlListStatus {
  ok,
  missing,  // no file to load: an empty queue, no message
  failed,   // "Couldn't open config!" shown; the list in memory is unchanged
};

// The file's bytes for every row that is neither a segment nor the update check, in
// display order.
[[nodiscard]] std::vector<std::uint8_t> encodeUrlList(const DownloadList& list);
// The stored entries of any byte sequence (nothing when "CONT" is never reached): each
// a template with the stored fields set and everything else zero or empty. "ENTR"
// counts above 255 read as 255, negative ones as 0.
[[nodiscard]] std::vector<DownloadEntry> decodeUrlList(std::span<const std::uint8_t> bytes);

// saveUrlList and loadUrlList on an explicit path (tests, other locations).
[[nodiscard]] UrlListStatus saveUrlListTo(const std::string& path, const DownloadList& list,
                                          const MessageTable& messages, ErrorReporter& errors);
[[nodiscard]] UrlListStatus loadUrlListFrom(const std::string& path, DownloadList& list,
                                            const MessageTable& messages, ErrorReporter& errors);

// Writes the queue to ENVARC:Pullvex/Url.list: 0600, through a temporary file that is
// flushed to disk and renamed, so a crash or a full disk keeps the previous queue.
[[nodiscard]] UrlListStatus saveUrlList(const DownloadList& list, const MessageTable& messages,
                                        ErrorReporter& errors);
// Appends the stored downloads as waiting top-level rows (a segmented one as an opened
// node without children).
[[nodiscard]] UrlListStatus loadUrlList(DownloadList& list, const MessageTable& messages,
                                        ErrorReporter& errors);

}  // namespace pullvex
