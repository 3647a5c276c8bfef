// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace pullvex {

// Results of copyFile: 0 on success, one of the distinct codes below, or the system's
// own errno value (always positive and different from these).
inline constexpr int copyOk = 0;
inline constexpr int copyMissingArgument = 116 + 1000;  // a path is empty
inline constexpr int copyNoMemory = 103 + 1000;         // no copy buffer
inline constexpr int copyWrongType = 212 + 1000;        // source is a directory or not a regular file

enum class CopyPermissions {
  source,       // the source's permission bits (a 0600 profile stays 0600)
  privateFile,  // 0600 whatever the source has
};

// Copies one file. The copy is written to a temporary file beside the destination and
// renamed over it, so the destination is either the old file or the whole new one.
[[nodiscard]] int copyFile(std::string_view source, std::string_view destination,
                           CopyPermissions permissions = CopyPermissions::source);

}  // namespace pullvex
