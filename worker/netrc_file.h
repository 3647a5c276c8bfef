// SPDX-License-Identifier: GPL-3.0-or-later
// ~/.netrc, the user's credentials per host for HTTP and FTP. Like other tools, a file
// that others may read (or that another user owns) is not used: its passwords are no
// longer the user's secret alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pullvex::worker {

struct NetrcLookup {
  std::optional<std::filesystem::path> path;  // the file to use, if any
  std::string refusal;                        // why a file that is there is not used
};

[[nodiscard]] NetrcLookup findNetrc();

struct NetrcLogin {
  std::string login;
  std::string password;
};
// The entry of `file` for `host` (its first "machine" entry, names compared without
// regard to case); "default" is not taken, as wget takes none for HTTP.
[[nodiscard]] std::optional<NetrcLogin> netrcLoginFor(const std::filesystem::path& file, std::string_view host);

// Why a file of secrets (~/.netrc, a private key) is not used: it belongs to another
// user or others may read it. Empty when it is the user's alone.
[[nodiscard]] std::string secretFileRefusal(const std::filesystem::path& path);

}  // namespace pullvex::worker
