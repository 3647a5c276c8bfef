// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/browser_host_manifest.h"

#include <cstdlib>
#include <span>

#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "profiles/private_file.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;

// Their configuration folders under XDG_CONFIG_HOME.
constexpr const char* kChromiumSiblings[] = {
  "google-chrome-beta", "google-chrome-unstable", "BraveSoftware/Brave-Browser", "vivaldi",
  "vivaldi-snapshot",   "microsoft-edge",         "microsoft-edge-beta",         "microsoft-edge-dev",
};

// Tells the user's browsers where the host program is by writing a small JSON manifest into each
// browser's own folder. The folders are worked out from HOME and XDG_CONFIG_HOME, and each is
// paired with a browser family that decides which permission key the manifest gets.
// installBrowserHost first checks the program and the folders, then writes file by file and goes
// on after a failure. A variable counts only if it holds an absolute path; a relative value such
// as "config" is treated as unset.
fs::path fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value == '/' ? fs::path(value) : fs::path();
}

}  // namespace

std::string browserHostManifest(BrowserFamily family, const fs::path& hostProgram) {
  // The ordered JSON type keeps the keys in the order written here; the plain one would sort them.
  nlohmann::ordered_json manifest{
    {"name", kBrowserHostName},
    {"description", "Hands links and downloads from the browser to Pullvex"},
    {"path", hostProgram.string()},
    {"type", "stdio"},
  };
  if (family == BrowserFamily::chromium) {
    // Chromium wants a full origin with the closing slash, Firefox below the bare extension ID.
    manifest["allowed_origins"] = {"chrome-extension://" + std::string(kChromiumExtensionId) + "/"};
  } else {
    manifest["allowed_extensions"] = {kFirefoxExtensionId};
  }
  return manifest.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::vector<ManifestPlace> userManifestPlaces() {
  const fs::path home = fromEnvironment("HOME");
  fs::path config = fromEnvironment("XDG_CONFIG_HOME");
  // With only HOME=/home/u set, Chromium's place becomes
  // /home/u/.config/chromium/NativeMessagingHosts. With only XDG_CONFIG_HOME set, Firefox gets no
  // place, since its folder lies under HOME.
  if (config.empty() && !home.empty()) config = home / ".config";
  std::vector<ManifestPlace> places;
  if (!config.empty()) {
    places.push_back({config / "chromium" / "NativeMessagingHosts", BrowserFamily::chromium});
    places.push_back({config / "google-chrome" / "NativeMessagingHosts", BrowserFamily::chromium});
    // Browsers built on Chromium read the same manifest from their own folder; only
    // those this user has run (their folder exists) get one.
    for (const char* sibling : kChromiumSiblings) {
      std::error_code ignored;
      if (fs::is_directory(config / sibling, ignored))
        places.push_back({config / sibling / "NativeMessagingHosts", BrowserFamily::chromium});
    }
  }
  if (!home.empty()) places.push_back({home / ".mozilla" / "native-messaging-hosts", BrowserFamily::firefox});
  return places;
}

int installBrowserHost(std::ostream& out, std::ostream& errors) {
  const fs::path host = progDir() / kBrowserHostProgram;
  // With an empty progDir() the path would be relative and looked up in the current directory, so
  // that case is refused too.
  if (progDir().empty() || !fs::exists(host)) {
    errors << "pullvex-cmd: " << kBrowserHostProgram << " is not beside pullvex-cmd\n";
    return 1;
  }
  const std::vector<ManifestPlace> places = userManifestPlaces();
  if (places.empty()) {
    errors << "pullvex-cmd: neither HOME nor XDG_CONFIG_HOME is set\n";
    return 1;
  }
  int failures = 0;
  for (const ManifestPlace& place : places) {
    std::error_code ignored;
    // An error here is not reported by itself: without the folder the write below fails and names
    // the file.
    fs::create_directories(place.dir, ignored);
    // Browsers find a host by its file name, so it must equal the "name" in the manifest plus
    // ".json".
    const fs::path file = place.dir / (std::string(kBrowserHostName) + ".json");
    const std::string text = browserHostManifest(place.family, host);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (writePrivateFile(file.string(), std::span<const std::uint8_t>(bytes, text.size()))) {
      out << file.string() << "\n";
    } else {
      errors << "pullvex-cmd: cannot write " << file.string() << "\n";
      ++failures;
    }
  }
  // One failed place is enough for 1, though the manifests listed on out have been written.
  return failures == 0 ? 0 : 1;
}

}  // namespace pullvex
