// SPDX-License-Identifier: GPL-3.0-or-later
// URLs as a crawl sees them, parsed and resolved by libcurl's URL API: the parts, a
// link resolved against its page, and one normal form per resource for the visited set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "worker_shared/curl_url.h"

namespace pullvex::recursive {

struct CrawlUrl {
  std::string scheme;  // lower case
  std::string user;    // percent-decoded
  std::string password;
  std::string host;   // lower case
  int port = 0;       // explicit or the scheme's default
  std::string path;   // percent-encoded, starts with "/"
  std::string query;  // without "?"
  std::string text;   // the whole URL in normal form, without fragment
};

// Schemes a crawl follows.
[[nodiscard]] bool isCrawlScheme(std::string_view scheme);

// Parses an absolute URL into its normal form; empty when it is none or not http(s)/ftp.
[[nodiscard]] std::optional<CrawlUrl> parseCrawlUrl(std::string_view url);

// `link` as written in a page, resolved against `base`; the fragment goes to `fragment`
// (without "#"). Empty when the link is no crawlable URL (mailto:, javascript:, ...).
[[nodiscard]] std::string resolveLink(const std::string& base, std::string_view link, std::string* fragment = nullptr);

// The links of one page against one base, which is parsed once for all of them.
class LinkResolver {
 public:
  explicit LinkResolver(const std::string& base);
  ~LinkResolver();
  LinkResolver(const LinkResolver&) = delete;
  LinkResolver& operator=(const LinkResolver&) = delete;

  // As resolveLink.
  [[nodiscard]] std::string resolve(std::string_view link, std::string* fragment = nullptr) const;

 private:
  [[nodiscard]] std::string resolveAgainstBase(const std::string& cleaned, std::string* fragment) const;

  worker::CurlUrl m_base;
  bool m_baseSet = false;
  std::string m_pageText;   // the base in normal form
  std::string m_directory;  // m_pageText up to its path's last slash; empty: not known
};

// Percent-decoding; invalid escapes stay as they are.
[[nodiscard]] std::string percentDecode(std::string_view text);

// "%41" → "A" for unreserved characters, other escapes in upper case, so that two
// spellings of one resource compare equal.
[[nodiscard]] std::string normalizeEscapes(std::string_view text);

// What two spellings of one resource share, for the crawl's sets of URLs it knows: a URL
// in normal form with the escapes of printable characters that mean nothing special
// where they stand decoded ("/a%2Cb.html" and "/a,b.html" are one page). Escapes of "/"
// "?" "#" "%", and of "&" "=" "+" ";" in the query, stay. Requests keep the link's own
// spelling.
[[nodiscard]] std::string sameResourceKey(const std::string& normalUrl);

// True when the link as written names a scheme ("http:", "ftp:", "mailto:").
[[nodiscard]] bool hasScheme(std::string_view link);

// Host names compare in lower case; the port is part of the server.
[[nodiscard]] bool sameServer(const CrawlUrl& a, const CrawlUrl& b);

}  // namespace pullvex::recursive
