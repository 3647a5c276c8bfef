// SPDX-License-Identifier: GPL-3.0-or-later
// The user's download folder as `xdg-user-dir DOWNLOAD` names it: XDG_DOWNLOAD_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else of the environment, else
// ~/Downloads.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace pullvex {

[[nodiscard]] std::filesystem::path userDownloadDir();

// The value of one line of user-dirs.dirs (`XDG_DOWNLOAD_DIR="$HOME/Downloads"`) for
// the variable name; empty for other names and for values that are neither under
// "$HOME/" nor absolute.
[[nodiscard]] std::optional<std::filesystem::path> userDirsValue(std::string_view line, std::string_view name,
                                                                 const std::filesystem::path& home);

}  // namespace pullvex
