// SPDX-License-Identifier: GPL-3.0-or-later
// The manifests that tell Chromium and Firefox where the browser host is and which
// extension may start it, and their per-user installation
// (pullvex-cmd --install-browser-host). The system-wide copies are written by the
// install rules in browser/CMakeLists.txt from the same texts.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pullvex {

inline constexpr std::string_view kBrowserHostName = "pullvex.browser_host";
inline constexpr std::string_view kBrowserHostProgram = "pullvex-browser-host";
// Fixed by the "key" in browser/manifest.json, so every unpacked copy has it.
inline constexpr std::string_view kChromiumExtensionId = "ahploohfmbcjhbfhlhffklgcompnhhhp";
inline constexpr std::string_view kFirefoxExtensionId = "extension@pullvex";

enum class BrowserFamily { chromium, firefox };

[[nodiscard]] std::string browserHostManifest(BrowserFamily family, const std::filesystem::path& hostProgram);

struct ManifestPlace {
  std::filesystem::path dir;
  BrowserFamily family;
};

// Where this user's Chromium, Chrome and Firefox look, from $HOME and $XDG_CONFIG_HOME;
// also Chrome beta and unstable, Brave, Vivaldi and Edge where their folders exist.
[[nodiscard]] std::vector<ManifestPlace> userManifestPlaces();

// Writes the manifests (owner-only) for the host beside the running program; the
// places written go to out, failures to errors. 0 when every one was written.
int installBrowserHost(std::ostream& out, std::ostream& errors);

}  // namespace pullvex
