// SPDX-License-Identifier: GPL-3.0-or-later
// Private cookie files that carry a browser's cookies for one download to its workers.
// They live in "cookies" inside the runtime directory (0700), each created 0600 with a
// name of its own ("cookies-XXXXXX"); the browser host writes one, a scripting command
// names it, and the download owns it from then on until its row goes or the program
// ends. Only a file that is one of these is ever taken or removed, so a name handed in
// from outside cannot make the program touch any other file.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/result.h"

namespace pullvex {

inline constexpr std::string_view kCookieDirName = "cookies";
inline constexpr std::string_view kCookieFilePrefix = "cookies-";

// The directory, created private when missing.
[[nodiscard]] PlatformResult<std::filesystem::path> cookieFileDir();

// A new 0600 file in the directory holding text.
[[nodiscard]] PlatformResult<std::filesystem::path> writeCookieFile(std::string_view text);

// The path when it names a cookie file of ours: directly in the directory, with the
// prefix, a regular file (no symlink) of the user with no access for anyone else.
[[nodiscard]] std::optional<std::filesystem::path> ownCookieFile(std::string_view path);

// Removes the file when ownCookieFile accepts it; anything else is left alone.
void removeCookieFile(std::string_view path);

// Removes every cookie file in the directory: at start-up (only one program runs) and
// at the end, when no download needs them any more.
void removeAllCookieFiles();

}  // namespace pullvex
