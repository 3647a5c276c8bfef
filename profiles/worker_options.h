// SPDX-License-Identifier: GPL-3.0-or-later
// The beginning of a worker's command line: the quoted worker path, the progress
// option and the options of the download's profile. The download starter appends the
// per-download parts behind it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "profiles/profile_file.h"

namespace pullvex {

class ErrorReporter;
class MessageTable;
class ProfileNameTable;

struct ProfileCommandLine {
  std::string commandLine;       // quoted worker path, " --progress=bar:force ", options
  std::int32_t segmented = 0;    // A016: the segmented-download switch
  std::string segmentCountText;  // A017 ("0" for an empty chunk, "" when missing)
  std::string proxyText;         // A029 ("" when missing)
  bool profileRead = false;      // false: the file was missing, unreadable or had no "CONT"
};

// The quoted worker path plus " --progress=bar:force ". progDir is the program's
// directory; the worker is progDir + "/worker/wget", with no "/" added when progDir
// already ends in "/" or ":" (a volume root).
[[nodiscard]] std::string workerPart(std::string_view progDir);
[[nodiscard]] std::string workerPath(std::string_view progDir);

// Appends the profile's options in their fixed order to options.commandLine and fills
// the three handed-back values. Nothing is appended and nothing handed back for a
// file that did not reach "CONT".
void appendProfileOptions(const ProfileChunks& chunks, ProfileCommandLine& options);

// Reads "ENV:Pullvex/<profileName>.prefs" and builds the options. A missing or
// unreadable file (or a refused name) shows "Couldn't open config!" and gives only the
// worker part.
[[nodiscard]] ProfileCommandLine buildProfileCommandLine(std::string_view profileName, std::string_view progDir,
                                                         const MessageTable& messages, ErrorReporter& errors);
// The same for the name at profileIndex in the profile name table.
[[nodiscard]] ProfileCommandLine buildProfileCommandLine(const ProfileNameTable& names, std::size_t profileIndex,
                                                         std::string_view progDir, const MessageTable& messages,
                                                         ErrorReporter& errors);

}  // namespace pullvex
