// SPDX-License-Identifier: GPL-3.0-or-later
// The check for a newer version at start-up: a worker fetches "Update.dat" from the
// update server, shown as an ordinary row "Checking for newer version"; when it has
// succeeded the file is read ("<number> <url>") and, for a number above the program's
// own version, the Add/Edit URL dialog offers the URL. Nothing fetched is ever run.
//
// The file is fetched into a private directory of the user (runtimeDir()/update,
// 0700), never into the current directory, and read from there without following a
// symbolic link, so no other user can plant or swap the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace pullvex {

struct Engine;
class WorkerLauncher;

// The server used when PULLVEX_UPDATE_SERVER is not set.
inline constexpr std::string_view kDefaultUpdateServer = "https://pullvex.org";
inline constexpr std::string_view kUpdateServerVariable = "PULLVEX_UPDATE_SERVER";
inline constexpr std::string_view kUpdatePath = "/software/download/Update.dat";
inline constexpr std::string_view kUpdateFileName = "Update.dat";
inline constexpr std::int32_t kProgramVersion = 10;  // version 1.0

// Scheme, host and port of the update server: $PULLVEX_UPDATE_SERVER or the built-in
// value, without a trailing "/".
[[nodiscard]] std::string updateServer();
[[nodiscard]] std::string updateUrl(std::string_view server);
// runtimeDir()/update, created 0700 and checked to be the user's own.
[[nodiscard]] PlatformResult<std::filesystem::path> updateCheckDir();

// checkForUpdate: with "Check for Pullvex update" on, starts the worker on the update
// URL and adds the update row. Returns 0.
int checkForUpdate(WorkerLauncher& launcher, const std::filesystem::path& updateDir, std::string_view server);

struct UpdateNotice {
  std::int32_t version = 0;
  std::string url;  // empty when the file held no word after the number
};

// "Update.dat" as the format "%d %s" reads it: a decimal number after optional blank
// space and sign, blank space, one word. None without a number that fits 32 bits.
[[nodiscard]] std::optional<UpdateNotice> parseUpdateText(std::string_view text);
// Reads dir/Update.dat: a regular file of the user's own, not through a symbolic link,
// at most kMaxUpdateFileSize bytes looked at. None when it cannot be read that way.
[[nodiscard]] std::optional<UpdateNotice> readUpdateFile(const std::filesystem::path& dir);
inline constexpr std::size_t kMaxUpdateFileSize = 4096;

// The success step of the update row: read the file, offer a newer version's URL in
// the Add/Edit URL dialog, and remove the file. The caller removes the row.
void finishUpdateCheck(Engine& engine, const std::filesystem::path& updateDir);

}  // namespace pullvex
