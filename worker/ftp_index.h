// SPDX-License-Identifier: GPL-3.0-or-later
// An FTP directory fetched on its own (not by a crawl) is saved as an HTML index of its
// listing, with a link to each entry, so that the saved "index.html" is what its name says.
#pragma once

#include <filesystem>
#include <string>

namespace pullvex::worker {

enum class IndexForm {
  Entries,  // every line of the listing was understood: one link per entry
  RawText,  // the listing's form is unknown: its text, escaped, under the links found
};

struct WrittenIndex {
  bool written = false;
  IndexForm form = IndexForm::Entries;
  std::string error;  // why not, when not written
};

// Replaces the listing saved in `file` by its HTML index; `directoryUrl` (ending in "/",
// without credentials) is the base of the links.
[[nodiscard]] WrittenIndex writeHtmlIndex(const std::filesystem::path& file, const std::string& directoryUrl);

}  // namespace pullvex::worker
