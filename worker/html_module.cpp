// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of libpullvex-html.so, loaded by the transfer module when a crawl begins.
#include "worker/html_module.h"

extern "C" __attribute__((visibility("default"))) void
pullvex_extract_html_links(std::string_view page, const std::string& pageUrl,
                           const pullvex::recursive::ExtractOptions& options, std::string_view contentType,
                           pullvex::recursive::PageLinks& out) {
  out = pullvex::recursive::extractHtmlLinks(page, pageUrl, options, contentType);
}
