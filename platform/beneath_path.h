// SPDX-License-Identifier: GPL-3.0-or-later
// Files below a save folder, reached without following a symlink on the way. A crawl
// names its files after what a server sent, so a directory symlink planted in the save
// tree (host/linkdir -> ../outside) must not carry a write outside the folder: each
// folder below the root is opened (and made) one at a time with O_NOFOLLOW and
// O_DIRECTORY, and the file is then reached through the descriptor of its folder.
#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace pullvex {

// A file's folder, held open, and the file's name through it ("/proc/self/fd/N/name"):
// any call given `path` resolves the folder that was opened, whatever a name above it
// has turned into since, and treats the last name as its own flags say (O_NOFOLLOW,
// lstat, unlink and rename never follow it).
struct BeneathPath {
  UniqueFd folder;
  std::filesystem::path path;
};

// file below root (lexically; root itself is the user's and may be a symlink): its
// folders opened without following a symlink, made first when create is set and one is
// missing. Fails with ELOOP or ENOTDIR for a symlink or a file in the way, and with
// EXDEV when file is not below root.
[[nodiscard]] PlatformResult<BeneathPath> openBeneath(const std::filesystem::path& root,
                                                      const std::filesystem::path& file, bool create);

// Whether file lies below root by its names alone ("." and ".." resolved lexically).
[[nodiscard]] bool isBelow(const std::filesystem::path& root, const std::filesystem::path& file);

}  // namespace pullvex
