// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/first_run.h"

#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/user_dirs.h"
#include "profiles/private_file.h"
#include "profiles/profile_file.h"

namespace pullvex {
namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string fileIn(const std::string& dir, std::string_view name) { return dir + "/" + std::string(name); }

void storeProfileUnlessPresent(const std::string& dir, const std::vector<std::uint8_t>& bytes) {
  const std::string path = fileIn(dir, std::string(kFirstProfileName) + ".prefs");
  if (!exists(path)) (void)writePrivateFile(path, bytes);
}

}  // namespace

DownloadProfile editorInitialProfile() {
  // Whole std::string values: g++ 12.2 at -O2 miscompiles the assignment of an
  // optional<string> converted from a string literal here. The standalone case in
  // tests/data/toolchain/optional_array_at_o2.cpp shows it (clean under ASan, UBSan
  // and clang).
  DownloadProfile profile;
  profile.setText(ProfileProperty::Retries, std::string("20"));
  profile.setText(ProfileProperty::Timeout, std::string("900"));
  profile.setText(ProfileProperty::MaxDepth, std::string("5"));
  profile.setText(ProfileProperty::SegmentCount, std::string("10"));
  profile.setInteger(ProfileProperty::Segmented, 0);
  return profile;
}

DownloadProfile firstRunProfile() {
  DownloadProfile profile = editorInitialProfile();
  profile.setInteger(ProfileProperty::ChangeSaveDir, 1);
  profile.setText(ProfileProperty::SaveDir, userDownloadDir().string());
  // The name a server gives a download ("attachment; filename=...") beats the URL's.
  profile.setInteger(ProfileProperty::ServerNames, 1);
  return profile;
}

bool storeFirstRunSettings(const SettingsDirs& dirs) {
  if (dirs.env.empty() || dirs.envarc.empty()) return false;
  if (exists(fileIn(dirs.env, kSettingsFileName)) || exists(fileIn(dirs.envarc, kSettingsFileName))) return false;
  ensureDirectory(dirs.env);
  ensureDirectory(dirs.envarc);
  const std::vector<std::uint8_t> profile = encodeProfile(firstRunProfile());
  storeProfileUnlessPresent(dirs.env, profile);
  storeProfileUnlessPresent(dirs.envarc, profile);
  const std::vector<std::string> names{std::string(kFirstProfileName)};
  ProgramSettings settings;
  settings.clipboardPattern = std::string(kFirstRunClipboardPattern);
  return storeSettings(dirs, settings, names, StoreMode::save).envWritten;
}

}  // namespace pullvex
