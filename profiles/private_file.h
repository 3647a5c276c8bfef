// SPDX-License-Identifier: GPL-3.0-or-later
// Files that may hold credentials (profiles, the URL list): owner-only, and replaced
// whole or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pullvex {

// Writes bytes to a temporary file beside path (mode 0600), flushes it to disk and
// renames it over path, so a crash or a full disk leaves either the old file or the
// complete new one. An existing file's wider mode does not survive: the new file is
// 0600. Returns false when any step fails; the old file is then untouched.
[[nodiscard]] bool writePrivateFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes all of bytes to fd, again after an interrupted write; false on an error.
[[nodiscard]] bool writeAll(int fd, std::span<const std::uint8_t> bytes);

// The whole file, or nothing when it cannot be opened or read (or is not a regular file).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path);

// Creates the directory (mode 0700) when it is missing; failure is ignored.
void ensureDirectory(const std::string& path);

}  // namespace pullvex
