// SPDX-License-Identifier: GPL-3.0-or-later
// Links of saved pages made fit for local viewing after a run (-k): a link to a file
// that was saved becomes a relative path to it, any other link the absolute URL. Only the
// bytes of the link values change; the rest of the page stays as it was (-K keeps the
// original as ".orig").
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "worker/recursive/html_links.h"

namespace pullvex::recursive {

// The local file a URL of the run was saved to; empty when it was not saved.
using LocalFileLookup = std::function<std::optional<std::filesystem::path>(const std::string& url)>;

struct ConvertedPage {
  std::string text;
  int changedLinks = 0;
};

// `links` must come from `page` (the offsets point into it); `pageFile` is where the
// page itself was saved.
[[nodiscard]] ConvertedPage convertPageLinks(std::string_view page, const PageLinks& links,
                                             const std::filesystem::path& pageFile, const LocalFileLookup& lookup);

// A relative reference from the directory of `fromFile` to `toFile`, escaped for a URL.
[[nodiscard]] std::string relativeReference(const std::filesystem::path& fromFile, const std::filesystem::path& toFile);

// Replaces `file` by `text` through a temporary file and a rename; unless `backup` is
// empty, the old file stays under that name (-K: the name as fetched + ".orig").
[[nodiscard]] bool replaceSavedPage(const std::filesystem::path& file, std::string_view text,
                                    const std::filesystem::path& backup, std::string& error);

}  // namespace pullvex::recursive
