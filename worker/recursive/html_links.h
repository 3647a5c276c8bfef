// SPDX-License-Identifier: GPL-3.0-or-later
// The links of an HTML page, found by MyHTML's tokenizer in one pass without a tree: the
// tag/attribute pairs that name other resources, srcset, <base href>, meta refresh and
// robots, and the CSS of <style> elements and style attributes. Each link keeps where its
// value sits in the page, so that a later rewrite can replace exactly those bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pullvex::recursive {

// How the bytes at a link's range are to be written when it is rewritten.
enum class ValueForm {
  None,            // not rewritable (the bytes differ from the value)
  HtmlAttribute,   // the whole attribute value, quotes included: write a quoted, escaped value
  CssInAttribute,  // a url inside a style attribute: write the bare URL, "&" and quotes escaped
  CssText,         // a url inside a style sheet: write the bare URL
  UrlInAttribute,  // one URL of a srcset list: write the bare URL, "&" and "," escaped
};

struct HtmlLink {
  std::string written;      // the value in the page's bytes (character references decoded)
  std::string url;          // resolved, in normal form; empty when it is no crawlable URL
  std::string fragment;     // without "#"
  std::string tag;          // lower-case tag name; "style" for CSS links
  bool requisite = false;   // needed to show the page: images, scripts, style sheets, frames
  bool expectHtml = false;  // names a page to descend into (a, area, frame, iframe, refresh)
  std::int64_t offset = -1;
  std::int64_t length = 0;
  ValueForm form = ValueForm::None;
};

struct ExtractOptions {
  std::vector<std::string> followTags;   // when not empty, only these tags give links
  std::vector<std::string> ignoreTags;   // these tags never give links
  std::int64_t maxPageBytes = 16 << 20;  // only this much of a page is parsed
  std::size_t maxLinks = 100000;
  // False: each target once (the first place it stands, fragments aside), as a crawl needs.
  bool everyOccurrence = true;
};

struct PageLinks {
  std::vector<HtmlLink> links;
  std::string base;        // the URL links were resolved against (page URL or <base href>)
  HtmlLink baseHref;       // the <base href> value and its range; offset -1 when there is none
  bool noFollow = false;   // <meta name="robots" content="nofollow">
  bool truncated = false;  // the page was longer than maxPageBytes
};

// Splits "a,img , Script" into lower-case names.
[[nodiscard]] std::vector<std::string> tagList(std::string_view text);

// The HTML tokenizer is not loaded by a worker that fetches files as given; a crawl asks
// for it here first. Empty when extractHtmlLinks can be used, else why it cannot.
[[nodiscard]] std::string htmlTokenizerProblem();

// `pageUrl` may be empty (an input file without a base): then only absolute links count.
// `contentType` is the server's, whose charset (if any) the page is read in.
[[nodiscard]] PageLinks extractHtmlLinks(std::string_view page, const std::string& pageUrl,
                                         const ExtractOptions& options = {}, std::string_view contentType = {});

// The links of a style sheet file, all of them requisites.
[[nodiscard]] PageLinks extractCssFileLinks(std::string_view css, const std::string& sheetUrl,
                                            const ExtractOptions& options = {});

}  // namespace pullvex::recursive
