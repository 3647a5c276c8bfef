// SPDX-License-Identifier: GPL-3.0-or-later
// libpullvex-html.so: the HTML tokenizer (MyHTML) and the link extraction on it, loaded
// from beside the worker program by the first crawl of a run, so that a worker fetching
// files as given never maps MyHTML.
#pragma once

#include <string>
#include <string_view>

#include "worker/recursive/html_links.h"

namespace pullvex::worker {

inline constexpr const char* kHtmlModule = "libpullvex-html.so";
// The name of the one function the module exports, of type HtmlLinksEntry.
inline constexpr const char* kHtmlEntry = "pullvex_extract_html_links";

// recursive::extractHtmlLinks, with the result in `out`.
using HtmlLinksEntry = void (*)(std::string_view page, const std::string& pageUrl,
                                const recursive::ExtractOptions& options, std::string_view contentType,
                                recursive::PageLinks& out);

}  // namespace pullvex::worker
