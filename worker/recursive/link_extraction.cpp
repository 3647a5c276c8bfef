// SPDX-License-Identifier: GPL-3.0-or-later
// The part of link extraction that needs no HTML tokenizer: tag lists and the links of
// style sheet files. It stays in the transfer module; the tokenizer is loaded for crawls.
#include "worker/recursive/html_links.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "worker/recursive/ascii_text.h"
#include "worker/recursive/crawl_url.h"
#include "worker/recursive/css_links.h"

namespace pullvex::recursive {

// Turns plain text into names and links. extractCssFileLinks limits the sheet to maxPageBytes, has
// findCssLinks locate the URLs and resolves each against the sheet's own address; tagList is
// independent of it and prepares tag names for comparison by lowering them and removing blanks,
// even inner ones. Results keep the order of the input, and repeated names or links stay in it.
std::vector<std::string> tagList(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    std::string name =
      lowered(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    name.erase(
      std::remove_if(name.begin(), name.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
      name.end());
    if (!name.empty()) names.push_back(std::move(name));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return names;
}

PageLinks extractCssFileLinks(std::string_view css, const std::string& sheetUrl, const ExtractOptions& options) {
  PageLinks out;
  out.base = sheetUrl;
  if (static_cast<std::int64_t>(css.size()) > options.maxPageBytes) {
    // Cutting only the end leaves the offsets of the remaining links valid for the full sheet.
    css = css.substr(0, static_cast<std::size_t>(options.maxPageBytes));
    out.truncated = true;
  }
  const LinkResolver resolver(sheetUrl);
  std::unordered_map<std::string, std::pair<std::string, std::string>> known;
  for (const CssLink& found : findCssLinks(css, options.maxLinks)) {
    HtmlLink link;
    link.written = found.text;
    // Resolves each distinct text once and keeps URL and fragment as a pair; later occurrences
    // reuse it but still get their own entry and range.
    auto [at, added] = known.try_emplace(found.text);
    if (added) at->second.first = resolver.resolve(found.text, &at->second.second);
    link.url = at->second.first;
    link.fragment = at->second.second;
    link.tag = "style";
    link.requisite = true;
    // Otherwise offset stays -1 and form None, which convertPageLinks skips.
    if (found.rewritable) {
      link.offset = found.offset;
      link.length = found.length;
      link.form = ValueForm::CssText;
    }
    out.links.push_back(std::move(link));
  }
  return out;
}

}  // namespace pullvex::recursive
