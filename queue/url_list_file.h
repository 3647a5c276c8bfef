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
//
// A file that cannot be read whole (cut short, a chunk that claims more than the file
// holds, no "CONT", an "ENTR" that disagrees with the entries present in either
// direction, a chunk id this format never writes or one field written twice) never
// costs the queue: every entry that can be read is loaded, and the file is kept as it
// was beside itself ("Url.list.bad", then "Url.list.bad.1", ...) before anything may
// replace it.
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
  // The file was not read whole: its readable entries were loaded, it was kept aside
  // and "Couldn't open config!" says where.
  damaged,
  // As damaged, but no copy could be made: the file must not be replaced until
  // keepDamagedUrlList has kept it.
  damagedInPlace,
};

inline constexpr int kMaxDamagedCopies = 100;

struct UrlListContents {
  std::vector<DownloadEntry> entries;
  // Read up to "CONT" without a fault, every counted entry present: nothing of it was
  // left out.
  bool whole = false;
};

// The file's bytes for every row that is neither a segment nor the update check, in
// display order. A row that has ended also gets a chunk "U" "R" n "n" that readers of
// the classic layout skip: its RowEnd (4 bytes) and the log line that told why, so that
// a finished row is known as finished in any language. `messages` is the language the
// rows' texts are in (English without it).
[[nodiscard]] std::vector<std::uint8_t> encodeUrlList(const DownloadList& list, const MessageTable& messages);
[[nodiscard]] std::vector<std::uint8_t> encodeUrlList(const DownloadList& list);
// The stored entries of any byte sequence: each a template with the stored fields set
// and everything else zero or empty. "ENTR" counts above 255 read as 255, negative ones
// as 0. A whole FORM without "CONT" gives nothing. A damaged one (cut short or with a
// chunk that overruns it) gives each entry whose chunks were read up to its last one
// that is always written ("c"); its "v" may be lost when the damage falls right after
// it. A counted entry without any chunk is not made up, and an entry beyond the count
// is not left out: either way the file counts as damaged.
[[nodiscard]] UrlListContents readUrlListContents(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::vector<DownloadEntry> decodeUrlList(std::span<const std::uint8_t> bytes);

// Keeps the bytes of the file at path beside it, 0600, under the first of
// path + ".bad", path + ".bad.1", ... that is free or already holds exactly these bytes;
// never over another file. The copy's path, or empty with the reason in failure (empty
// when every name is taken).
struct DamagedCopy {
  std::string path;
  std::string failure;
};
[[nodiscard]] DamagedCopy keepDamagedCopy(const std::string& path, std::span<const std::uint8_t> bytes);

// saveUrlList and loadUrlList on an explicit path (tests, other locations).
[[nodiscard]] UrlListStatus saveUrlListTo(const std::string& path, const DownloadList& list,
                                          const MessageTable& messages, ErrorReporter& errors);
[[nodiscard]] UrlListStatus loadUrlListFrom(const std::string& path, DownloadList& list, const MessageTable& messages,
                                            ErrorReporter& errors);

// Writes the queue to ENVARC:Pullvex/Url.list: 0600, through a temporary file that is
// flushed to disk and renamed, so a crash or a full disk keeps the previous queue.
[[nodiscard]] UrlListStatus saveUrlList(const DownloadList& list, const MessageTable& messages, ErrorReporter& errors);
// Appends the stored downloads as waiting top-level rows (a segmented one as an opened
// node without children).
[[nodiscard]] UrlListStatus loadUrlList(DownloadList& list, const MessageTable& messages, ErrorReporter& errors);

// After damagedInPlace: tries again to keep the file aside. True when the file may now
// be replaced (kept, gone, or whole by now); else "Couldn't open config!" says why.
[[nodiscard]] bool keepDamagedUrlListFrom(const std::string& path, const MessageTable& messages, ErrorReporter& errors);
[[nodiscard]] bool keepDamagedUrlList(const MessageTable& messages, ErrorReporter& errors);

}  // namespace pullvex
