// SPDX-License-Identifier: GPL-3.0-or-later
// The names that the extension, its manifest, the host and the installed manifests
// share: a mismatch lets the browser refuse to start the host, with no other symptom.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "automation/browser_host_manifest.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kExtension = fs::path(PULLVEX_SOURCE_DIR) / "browser";

Json readJson(const fs::path& file) { return Json::parse(test::readFile(file), nullptr, false); }

// Chromium's ID of an extension with this key: the first 128 bits of the key's SHA-256,
// each hex digit written as a letter from 'a' to 'p'.
std::string chromiumIdOfKey(const std::string& base64Key) {
  test::TempDir dir{"pullvex-extension-key"};
  if (!test::writeFile(dir.path() / "key.b64", base64Key)) return {};
  const test::ProgramRun decoded =
    test::runProgram({"/usr/bin/base64", "-d", (dir.path() / "key.b64").string()}, std::chrono::seconds(10));
  if (decoded.exitStatus != 0) return {};
  std::string id = test::sha256OfBytes(decoded.stdoutText).substr(0, 32);
  for (char& c : id) c = static_cast<char>('a' + (c <= '9' ? c - '0' : c - 'a' + 10));
  return id;
}

TEST(ExtensionFiles, TheKeyGivesTheIdTheHostManifestsAllow) {
  const Json manifest = readJson(kExtension / "manifest.json");
  ASSERT_TRUE(manifest.is_object());
  EXPECT_EQ(manifest.value("manifest_version", 0), 3);
  EXPECT_EQ(chromiumIdOfKey(manifest.value("key", "")), kChromiumExtensionId);
  EXPECT_EQ(manifest["browser_specific_settings"]["gecko"].value("id", ""), kFirefoxExtensionId);
  const std::string host = "\"" + std::string(kBrowserHostName) + "\"";
  for (const char* script : {"background.js", "popup.js", "options.js"})
    EXPECT_NE(test::readFile(kExtension / script).find(host), std::string::npos) << script;
}

// Every text a page, the scripts or the manifest names is there in English and German.
TEST(ExtensionFiles, EveryTextNamedIsInEveryLanguage) {
  const Json english = readJson(kExtension / "_locales/en/messages.json");
  const Json german = readJson(kExtension / "_locales/de/messages.json");
  ASSERT_TRUE(english.is_object() && german.is_object());
  for (const auto& [name, entry] : english.items()) EXPECT_TRUE(german.contains(name)) << name;
  for (const auto& [name, entry] : german.items()) EXPECT_TRUE(english.contains(name)) << name;
  const std::regex named(
    R"re((?:data-text|data-placeholder)="(\w+)"|getMessage\("(\w+)"|text\("(\w+)"|__MSG_(\w+)__)re");
  int found = 0;
  for (const char* file : {"manifest.json", "background.js", "popup.js", "popup.html", "options.html"}) {
    const std::string source = test::readFile(kExtension / file);
    for (auto it = std::sregex_iterator(source.begin(), source.end(), named); it != std::sregex_iterator(); ++it) {
      std::string name;
      for (std::size_t group = 1; group < it->size() && name.empty(); ++group) name = (*it)[group].str();
      EXPECT_TRUE(english.contains(name)) << file << ": " << name;
      ++found;
    }
  }
  EXPECT_GT(found, 0) << "no text names found: the pattern above has gone wrong";
}

// The manifests are written by the install for the prefix /usr (as a package stages it).
TEST(ExtensionFiles, TheInstalledManifestsSayWhatTheUsersOnesSay) {
  test::TempDir root{"pullvex-extension-install"};
  test::ScopedEnv destDir("DESTDIR", root.path().string());
  const test::ProgramRun install = test::runProgram(
    {PULLVEX_CMAKE_COMMAND, "--install", PULLVEX_BUILD_DIR, "--prefix", "/usr"}, std::chrono::seconds(120));
  ASSERT_EQ(install.exitStatus, 0) << install.stdoutText << install.stderrText;
  const std::string name = std::string(kBrowserHostName) + ".json";
  for (const auto& [family, dir] : {std::pair{BrowserFamily::chromium, "etc/chromium/native-messaging-hosts"},
                                    std::pair{BrowserFamily::firefox, "usr/lib/mozilla/native-messaging-hosts"}}) {
    Json installed = readJson(root.path() / dir / name);
    ASSERT_TRUE(installed.is_object()) << dir;
    EXPECT_EQ(installed.value("path", ""), "/usr/bin/pullvex-browser-host") << dir;
    Json users = Json::parse(browserHostManifest(family, installed.value("path", "")));
    EXPECT_EQ(installed, users) << dir;
  }
}

}  // namespace
}  // namespace pullvex
