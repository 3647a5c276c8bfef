// SPDX-License-Identifier: GPL-3.0-or-later
// `pullvex URL...` with a Pullvex already running: each URL goes to it as ADDURL over
// the scripting port, so its Add/Edit URL dialog opens with the URL. A plain `pullvex`
// asks it to raise its window instead.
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

// The token a launcher gave this start for the window it waits for: XDG_ACTIVATION_TOKEN
// (Wayland), else DESKTOP_STARTUP_ID (X11), else empty.
[[nodiscard]] std::string launcherActivationToken();

// A plain second start: asks the running Pullvex to raise its window (RAISE) with the
// token. Empty when no Pullvex answers at the scripting port; otherwise its result code.
[[nodiscard]] std::optional<int> raiseRunningPullvex(const std::string& token, std::ostream& errors);

}  // namespace pullvex
