// SPDX-License-Identifier: GPL-3.0-or-later
// `pullvex URL...` with a Pullvex already running: each URL goes to it as ADDURL over
// the scripting port, so its Add/Edit URL dialog opens with the URL.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pullvex {

// The ADDURL line for one URL; the running Pullvex fills in its own profile and
// save directory.
[[nodiscard]] std::string addUrlCommand(const std::string& url);

// Empty when no Pullvex answers at the scripting port; otherwise the exit status:
// 0 when every URL was taken, else the first failing result code.
[[nodiscard]] std::optional<int> handUrlsToRunningPullvex(const std::vector<std::string>& urls, std::ostream& errors);

}  // namespace pullvex
