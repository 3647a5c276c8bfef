// SPDX-License-Identifier: GPL-3.0-or-later
// File notes: the URL a file came from, in the extended attribute
// "user.xdg.origin.url" that file managers and other download tools read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pullvex {

inline constexpr const char* kFileNoteAttribute = "user.xdg.origin.url";
inline constexpr std::size_t kMaxFileNoteLength = 64 * 1024;

// The mark of a file that a download created for itself, so that a later start of that
// download can tell it from another file under the same name.
inline constexpr const char* kDownloadMarkAttribute = "user.pullvex.download";

// False when the note could not be set (no such file, a file system without extended
// attributes...); that is no error for the caller.
bool setFileNote(const std::filesystem::path& file, std::string_view text);
// The note, or empty when there is none or it cannot be read.
[[nodiscard]] std::string readFileNote(const std::filesystem::path& file);

// False when the mark could not be set (as for a note).
bool setDownloadMark(const std::filesystem::path& file, std::string_view mark);
// The mark, or empty when there is none or it cannot be read.
[[nodiscard]] std::string readDownloadMark(const std::filesystem::path& file);
void removeDownloadMark(const std::filesystem::path& file);

// What lstat tells of a file: whether it is there, and which file it is.
struct FileFacts {
  bool exists = false;
  bool regular = false;
  std::int64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
[[nodiscard]] FileFacts fileFacts(const std::filesystem::path& file);

// The URL without the "user:password@" of its authority, for a note that anyone who
// can read the file's attributes may see. Everything else stays as entered.
[[nodiscard]] std::string removeUrlCredentials(std::string_view url);
// The same, also for a URL entered without a scheme ("user:password@host/file"), as
// the worker takes it.
[[nodiscard]] std::string urlWithoutCredentials(std::string_view url);

}  // namespace pullvex
