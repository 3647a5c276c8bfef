// SPDX-License-Identifier: GPL-3.0-or-later
// A setting the user changes, with what it does to the rows already in the list.
#pragma once

#include "core/download_list.h"
#include "core/program_settings.h"

namespace pullvex {

// Stores the new value; "Cut long strings" switched on also cuts every row's long texts.
void changeSetting(ProgramSettings& settings, DownloadList& list, SettingCode code, const SettingValue& value);

}  // namespace pullvex
