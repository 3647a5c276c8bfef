// SPDX-License-Identifier: GPL-3.0-or-later
// FTP directory listings in the forms servers send: Unix "ls -l", DOS/IIS and EPLF.
// Each entry has its type, size, time and, for a symbolic link, its target; names that
// could leave the directory they are listed in are set apart, never returned as entries.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pullvex::recursive {

enum class FtpEntryType { File, Directory, Symlink, Other };

struct FtpEntry {
  std::string name;
  FtpEntryType type = FtpEntryType::File;
  std::int64_t size = -1;            // -1: not given
  std::optional<std::time_t> mtime;  // UTC; empty when the listing gives none or a bad one
  bool timeBad = false;              // a time was there but could not be read
  std::string linkTarget;            // for a symbolic link
};

struct FtpListing {
  std::vector<FtpEntry> entries;
  std::vector<std::string> unsafeNames;   // "..", "a/b", control characters: skipped
  std::vector<std::string> unknownLines;  // lines no parser understood
  bool unknownForm = false;               // "Unsupported listing type, trying Unix listing parser."
};

// `now` decides the year of Unix dates that give only month and day.
[[nodiscard]] FtpListing parseFtpListing(std::string_view text, std::time_t now, std::size_t maxEntries = 100000);

// A name from a listing that may become one local path piece.
[[nodiscard]] bool isSafeListingName(std::string_view name);

// FTP globbing (-g on): "*", "?" and "[...]" as the shell knows them.
[[nodiscard]] bool isGlobPattern(std::string_view name);
[[nodiscard]] bool globMatches(const std::string& pattern, const std::string& name);

}  // namespace pullvex::recursive
