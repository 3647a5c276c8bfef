// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/setting_change.h"

namespace pullvex {

// Stores the value first, since the test below reads the stored setting; a zero there leaves rows
// alone.
void changeSetting(ProgramSettings& settings, DownloadList& list, SettingCode code, const SettingValue& value) {
  settingChanged(settings, code, value);
  if (code == SettingCode::cutLongStrings && settings.cutLongStrings != 0) cutLongTextsOfEveryRow(list);
}

}  // namespace pullvex
