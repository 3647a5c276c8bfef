// SPDX-License-Identifier: GPL-3.0-or-later
// The first start of a new user: no Main.cfg anywhere. Pullvex then stores settings
// with one ready profile, "Default", so that a download can be added at once.
#pragma once

#include <string_view>

#include "profiles/download_profile.h"
#include "app/settings_file.h"

namespace pullvex {

inline constexpr std::string_view kFirstProfileName = "Default";

// The values a new profile has in the profile editor: 20 retries, 900 s time-out,
// depth 5, 10 segments (segmented downloading off); everything else off or empty.
[[nodiscard]] DownloadProfile editorInitialProfile();

// The stored "Default" of a first start: the editor's values, saving into the user's
// download folder (userDownloadDir), and Continue on, so that Stop and Start go on with
// the file instead of fetching it again into name.1.
[[nodiscard]] DownloadProfile firstRunProfile();

// When neither ENV:Pullvex nor ENVARC:Pullvex has a Main.cfg: writes Default.prefs
// (firstRunProfile, unless one is already there: a profile of the user is never replaced) and a
// Main.cfg that names it with every other setting at its initial value, into both
// drawers. Returns true when it stored the settings.
bool storeFirstRunSettings(const SettingsDirs& dirs);

}  // namespace pullvex
