// SPDX-License-Identifier: GPL-3.0-or-later
// The profile file "ENV:Pullvex/<name>.prefs" (and its "ENVARC:" copy): an IFF FORM
// "PREF" with the chunks "A001".."A086" in number order, then the empty chunk "CONT".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/download_profile.h"

namespace pullvex {

class ErrorReporter;
class MessageTable;

// A profile name becomes part of a file name. Names that would leave the profile
// directory ("." and "..", or holding "/" or a NUL byte) and the empty name are
// refused; every other text is accepted unchanged.
[[nodiscard]] bool isUsableProfileName(std::string_view name);
// Why a name is refused, for the error window ("" when the name is usable).
[[nodiscard]] std::string profileNameProblem(std::string_view name);

struct ProfilePath {
  std::string path;   // set when the name is usable
  std::string error;  // set when it is refused
  [[nodiscard]] bool ok() const { return error.empty(); }
};
// settingsRoot + "/Pullvex/" + name + ".prefs".
[[nodiscard]] ProfilePath profilePathIn(std::string_view settingsRoot, std::string_view name);
// "ENV:Pullvex/<name>.prefs" and "ENVARC:Pullvex/<name>.prefs".
[[nodiscard]] ProfilePath envProfilePath(std::string_view name);
[[nodiscard]] ProfilePath envarcProfilePath(std::string_view name);

// What a profile file holds: for each property the data of its chunk, or nothing when
// the file has no chunk for it. Only a file that reaches "CONT" yields chunks.
class ProfileChunks {
 public:
  [[nodiscard]] bool has(ProfileProperty p) const { return m_data[index(p)].has_value(); }
  // First 4 bytes big-endian; 0 when the chunk is missing or shorter than 4 bytes.
  [[nodiscard]] std::int32_t integer(ProfileProperty p) const;
  // The chunk's bytes up to the first NUL; "" when the chunk is missing or empty.
  [[nodiscard]] std::string text(ProfileProperty p) const;
  void set(ProfileProperty p, std::string data) { m_data[index(p)] = std::move(data); }
  [[nodiscard]] bool empty() const;
  // True when the file reached "CONT" (only then does it count as read).
  [[nodiscard]] bool reachedEnd() const { return m_reachedEnd; }
  void markReachedEnd() { m_reachedEnd = true; }

  // Copies every property that has a chunk into profile; the others keep their value.
  void applyTo(DownloadProfile& profile) const;

 private:
  static std::size_t index(ProfileProperty p) { return static_cast<std::size_t>(p) - 1; }
  std::array<std::optional<std::string>, kLastProfileProperty> m_data{};
  bool m_reachedEnd = false;
};

// The file's bytes for profile, exactly as the program writes them.
[[nodiscard]] std::vector<std::uint8_t> encodeProfile(const DownloadProfile& profile);
// Reads any byte sequence. A file without "CONT" (or not a FORM "PREF") gives no
// chunks. Chunks after the first "CONT" are not looked at; of a repeated chunk the
// last one before "CONT" counts.
[[nodiscard]] ProfileChunks decodeProfile(std::span<const std::uint8_t> bytes);

// Reads the file at path; nothing when it cannot be opened or read.
[[nodiscard]] std::optional<ProfileChunks> readProfileFile(const std::string& path);

enum class ProfileFileStatus {
  ok,
  refusedName,  // the name would leave the profile directory (error window shown)
  notReadable,  // missing or unreadable file (no message: the profile is unchanged)
  writeFailed,  // "Couldn't save config!" shown
};

// Writes the file to ENV: (0600, through a temporary file and a rename, so the old
// file stays whole until the new one is complete; a wider mode is tightened) and,
// when permanent, the same bytes to ENVARC:. A failed ENVARC: copy is not reported.
[[nodiscard]] ProfileFileStatus saveProfile(const DownloadProfile& profile, std::string_view name, bool permanent,
                                            const MessageTable& messages, ErrorReporter& errors);

// Makes sure "ENV:Pullvex" and "ENVARC:Pullvex" exist, then reads the ENV: file into
// profile: a property without a chunk keeps its value. A missing or unreadable file
// leaves the profile as it was, silently.
[[nodiscard]] ProfileFileStatus loadProfile(std::string_view name, DownloadProfile& profile,
                                            const MessageTable& messages, ErrorReporter& errors);

// A002 of the ENV: file when A001 is 1 and A002 is not empty; otherwise nothing.
[[nodiscard]] std::optional<std::string> readProfileSaveDir(std::string_view name);

}  // namespace pullvex
