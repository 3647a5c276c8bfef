// SPDX-License-Identifier: GPL-3.0-or-later
// Where each file of a crawl is saved: host and path directories below the save
// directory (-nd, -x, -nH, --cut-dirs), ".html" appended to pages (-E), and a second
// URL that lands on a taken name gets ".1", ".2", ... Whatever a URL spells, the path
// stays inside the save directory: each piece is decoded on its own and made safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "worker/recursive/crawl_url.h"

namespace pullvex::recursive {

struct LayoutOptions {
  std::filesystem::path saveDirectory = ".";  // -P
  bool hierarchy = true;                      // a recursive run: host and path directories
  bool noDirectories = false;                 // -nd
  bool forceDirectories = false;              // -x
  bool noHostDirectories = false;             // -nH
  int cutDirs = 0;                            // --cut-dirs
  bool htmlExtension = false;                 // -E
};

// One path piece made safe, the same rule the worker uses for single downloads: "/",
// NUL and control characters become "_", "." and ".." become "_." and "_..", an empty
// piece becomes "_".
[[nodiscard]] std::string safeNamePiece(const std::string& decoded);

// The local file for `url`; `isHtml` is true once the server said text/html (for -E).
[[nodiscard]] std::filesystem::path localPathFor(const CrawlUrl& url, const LayoutOptions& options,
                                                 bool isHtml = false);

// True when `path`, taken lexically, names something below `directory`.
[[nodiscard]] bool staysInside(const std::filesystem::path& directory, const std::filesystem::path& path);

// The names handed out in one run, so that two URLs never share one file.
class LocalNames {
 public:
  // The name for `url`: `wanted` when free or already `url`'s, else `wanted` + ".N".
  [[nodiscard]] std::filesystem::path claim(const std::filesystem::path& wanted, const std::string& url);
  [[nodiscard]] const std::string* ownerOf(const std::filesystem::path& path) const;

 private:
  std::unordered_map<std::string, std::string> m_urlByPath;
};

}  // namespace pullvex::recursive
