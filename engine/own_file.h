// SPDX-License-Identifier: GPL-3.0-or-later
// A download continues its own partial file and never anyone else's. The row records
// the file its worker creates (its path, which file it is, the bytes written and the
// server's version of them, and a mark in the file's attributes); a later start
// continues that file (-c, -O and --range-validator) while it is still the one the row
// wrote, whatever the profile says. The profile's -c is never passed on: on a file the
// row did not write it would append to it, so such a file is left as it is and the
// worker takes the next free name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pullvex {

class MessageTable;
struct DownloadEntry;
struct OwnFile;
struct WorkerCommand;

enum class OwnFileState {
  ours,     // the file the row wrote, to be continued
  gone,     // nothing is there any more
  foreign,  // another file has the name now
};
[[nodiscard]] OwnFileState ownFileState(const OwnFile& file);

// A plain top-level download about to start: settles what its worker may do with files
// (entry.ownFileRun) and rewrites the command's arguments to match. The log lines that
// say what was chosen.
[[nodiscard]] std::vector<std::string> prepareOwnFileRun(DownloadEntry& entry, WorkerCommand& command,
                                                         const MessageTable& messages, char groupSeparator);

// The reports of an own-file run: the file the worker opened (kinds 78 and 194), the
// bytes in it (316) and the server's version of them (904).
void noteOwnFileOpened(DownloadEntry& entry, std::string_view path);
void noteOwnFileBytes(DownloadEntry& entry, std::int64_t bytes);
void noteOwnFileValidator(DownloadEntry& entry, std::string_view validator);
// The download succeeded: the file is whole and needs no record or mark any more.
void forgetOwnFile(DownloadEntry& entry);

// The unfinished row's own partial file, when it is still there as the row wrote it;
// empty otherwise.
[[nodiscard]] std::string partialFileOf(const DownloadEntry& entry);

// The record in the queue file's bytes; decoding bytes that are not a whole record
// gives an empty one.
[[nodiscard]] std::string encodeOwnFile(const OwnFile& file);
[[nodiscard]] OwnFile decodeOwnFile(std::string_view bytes);

}  // namespace pullvex
