// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/crawl_url.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include <curl/curl.h>

#include "worker/recursive/ascii_text.h"
#include "worker_shared/curl_url.h"

namespace pullvex::recursive {

namespace {

// Turns URLs and page links into one normal spelling with libcurl's URL API. parseCrawlUrl trims
// and escapes the text, parses it, takes the parts and hands them to normalForm, which builds the
// final text. LinkResolver follows the same path from a copy of its parsed base and keeps results
// in a per-thread map, whose values are this struct, keyed by the page's folder and the link. An
// empty string or an empty optional means that the URL cannot be crawled.
struct Resolved {
  std::string url;
  std::string fragment;
};

// Enough for a large folder of pages; a bigger crawl starts over rather than grow.
constexpr std::size_t kResolvedCacheLimit = 8192;

// Per thread: the parser thread resolves the links of every page in turn.
std::unordered_map<std::string, Resolved>& resolvedInFolder() {
  thread_local std::unordered_map<std::string, Resolved> cache;
  return cache;
}

using worker::CurlUrl;

bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isPrintable(unsigned char c) { return c > 0x20 && c < 0x7F; }

// Characters whose escape and whose bare form name the same resource in a path, and in a
// query (where "&", "=", "+" and ";" may separate or encode values).
bool plainInPath(unsigned char c) { return isPrintable(c) && c != '/' && c != '?' && c != '#' && c != '%'; }
// Inside a query "/" and "?" separate nothing, so "%2F" is decoded here although plainInPath keeps
// it.
bool plainInQuery(unsigned char c) {
  return isPrintable(c) && c != '#' && c != '%' && c != '&' && c != '=' && c != '+' && c != ';';
}

// Escapes of the characters `plain` takes are decoded, the others written in upper case.
template <typename Plain> std::string decodedWhere(std::string_view text, Plain plain) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the "%": "%zz", or a "%4" at the end, is copied as it
    // stands.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      const auto value = static_cast<unsigned char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      // With isUnreserved, "%41" is 65 and becomes "A"; "%2f" is 47, which it refuses, so 47 >> 4
      // = 2 and 47 & 15 = 15 write it as "%2F".
      if (plain(value)) {
        out += static_cast<char>(value);
      } else {
        out += '%';
        out += kHex[value >> 4];
        out += kHex[value & 15];
      }
      // Skipping both digits keeps this to one level of decoding: "%2541" gives "%25" and then a
      // plain "41", not "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Links in pages carry spaces and 8-bit bytes that a URL may not hold as they are.
std::string escapedForUrl(std::string_view link) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(link.size());
  for (char c : link) {
    const auto u = static_cast<unsigned char>(c);
    // "%" is not in this list, so escapes already in the link are not escaped twice; nor are "/",
    // "?" and "#", which the parser needs bare. A space becomes "%20".
    if (u <= 0x20 || u >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
        c == '|' || c == '}') {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// What an HTML attribute holding a URL means: surrounding blanks dropped, tabs and
// line breaks inside removed.
std::string trimmedLink(std::string_view link) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!link.empty() && blank(link.front())) link.remove_prefix(1);
  while (!link.empty() && blank(link.back())) link.remove_suffix(1);
  // Blanks inside the link stay for escapedForUrl to encode. Tabs and line breaks must go before
  // that step, or they would end up in the URL as "%09" and "%0A".
  std::string out;
  for (char c : link)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

// Lets the parser take schemes that this libcurl has no support for; partsOf then decides by
// isCrawlScheme.
constexpr unsigned kSetFlags = CURLU_NON_SUPPORT_SCHEME;

int defaultPort(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

std::optional<CrawlUrl> partsOf(const CurlUrl& handle) {
  CrawlUrl url;
  url.scheme = lowered(handle.part(CURLUPART_SCHEME));
  if (!isCrawlScheme(url.scheme)) return std::nullopt;
  url.host = lowered(handle.part(CURLUPART_HOST));
  if (url.host.empty()) return std::nullopt;
  // Decoded here and escaped again in composed, so that different spellings of one user name end
  // in the same text.
  url.user = handle.part(CURLUPART_USER, CURLU_URLDECODE);
  url.password = handle.part(CURLUPART_PASSWORD, CURLU_URLDECODE);
  const std::string port = handle.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  url.port = port.empty() ? defaultPort(url.scheme) : std::atoi(port.c_str());
  url.path = handle.part(CURLUPART_PATH);
  if (url.path.empty() || url.path.front() != '/') url.path.insert(url.path.begin(), '/');
  url.query = handle.part(CURLUPART_QUERY);
  return url;
}

std::string composed(const CrawlUrl& url) {
  std::string text = url.scheme + "://";
  if (!url.user.empty()) {
    // Escaping keeps an "@", ":" or "/" in the name from being read as the end of that part when
    // the text is parsed again.
    char* user = curl_easy_escape(nullptr, url.user.c_str(), static_cast<int>(url.user.size()));
    text += user ? user : "";
    curl_free(user);
    if (!url.password.empty()) {
      char* password = curl_easy_escape(nullptr, url.password.c_str(), static_cast<int>(url.password.size()));
      text += ":";
      text += password ? password : "";
      curl_free(password);
    }
    text += "@";
  }
  text += url.host;
  if (url.port != defaultPort(url.scheme)) {
    text += ':';
    text += std::to_string(url.port);
  }
  text += url.path;
  if (!url.query.empty()) text += "?" + url.query;
  return text;
}

std::optional<CrawlUrl> parsedOnce(const std::string& text) {
  CurlUrl handle;
  if (!handle.set(text, kSetFlags)) return std::nullopt;
  return partsOf(handle);
}

// Escapes of unreserved characters can hide dot segments ("%2e%2e"): once they are
// decoded, the parser removes the segments they spell.
std::optional<CrawlUrl> normalForm(CrawlUrl url) {
  std::string path = normalizeEscapes(url.path);
  std::string query = normalizeEscapes(url.query);
  if (path == url.path && query == url.query) {
    url.text = composed(url);
    return url;
  }
  url.path = std::move(path);
  url.query = std::move(query);
  // A path that came in as "/a/%2E%2E/b" is "/a/../b" by now, and this parse makes it "/b".
  auto second = parsedOnce(composed(url));
  if (!second) return std::nullopt;
  second->path = normalizeEscapes(second->path);
  second->query = normalizeEscapes(second->query);
  second->text = composed(*second);
  return second;
}

}  // namespace

bool isCrawlScheme(std::string_view scheme) { return scheme == "http" || scheme == "https" || scheme == "ftp"; }

// Decodes every valid escape, whatever it stands for, so the result may hold "/", control
// characters and zero bytes.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string normalizeEscapes(std::string_view text) { return decodedWhere(text, isUnreserved); }

std::string sameResourceKey(const std::string& normalUrl) {
  if (normalUrl.find('%') == std::string::npos) return normalUrl;
  const auto authority = normalUrl.find("://");
  const auto path = authority == std::string::npos ? std::string::npos : normalUrl.find('/', authority + 3);
  if (path == std::string::npos) return normalUrl;
  const auto query = normalUrl.find('?', path);
  const std::string_view view(normalUrl);
  std::string key(view.substr(0, path));
  key +=
    decodedWhere(view.substr(path, query == std::string::npos ? std::string_view::npos : query - path), plainInPath);
  // The query has its own rule: "?x=%2C%26" becomes "?x=,%26", since a bare "&" would split the
  // value.
  if (query != std::string::npos) key += decodedWhere(view.substr(query), plainInQuery);
  return key;
}

// A ":" counts only when everything before it may stand in a scheme: "a/b:c" is relative because
// the slash comes first, and so is "//host/x".
bool hasScheme(std::string_view link) {
  if (link.empty() || !std::isalpha(static_cast<unsigned char>(link.front()))) return false;
  for (char c : link) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

std::optional<CrawlUrl> parseCrawlUrl(std::string_view url) {
  auto first = parsedOnce(escapedForUrl(trimmedLink(url)));
  if (!first) return std::nullopt;
  return normalForm(std::move(*first));
}

// Relies on m_base being declared before m_baseSet, since members are initialized in that order.
// If the base does not parse, m_pageText and m_directory stay empty and links with a path resolve
// to nothing.
LinkResolver::LinkResolver(const std::string& base) : m_baseSet(m_base.set(base, kSetFlags)) {
  if (!m_baseSet) return;
  if (auto page = partsOf(m_base)) {
    if (auto normal = normalForm(std::move(*page))) m_pageText = normal->text;
  }
  const auto end = m_pageText.find_first_of("?#");
  const auto slash = m_pageText.rfind('/', end == std::string::npos ? std::string::npos : end - 1);
  if (m_pageText.find("://") != std::string::npos && slash != std::string::npos && slash > m_pageText.find("://") + 2)
    m_directory = m_pageText.substr(0, slash + 1);
}

LinkResolver::~LinkResolver() = default;

std::string LinkResolver::resolve(std::string_view link, std::string* fragment) const {
  const std::string cleaned = escapedForUrl(trimmedLink(link));
  if (hasScheme(cleaned)) {
    const auto colon = cleaned.find(':');
    if (!isCrawlScheme(lowered(cleaned.substr(0, colon)))) return {};
  }
  if (cleaned.empty() || cleaned.front() == '#') {
    // A reference to the page itself; the URL API would drop the base's file name.
    if (fragment && !cleaned.empty()) *fragment = cleaned.substr(1);
    return m_pageText;
  }
  if (!m_baseSet) return {};
  // A reference with a path depends on the base only up to its last slash: the pages of
  // one folder share their links' resolutions.
  if (m_directory.empty() || cleaned.front() == '?') return resolveAgainstBase(cleaned, fragment);
  auto& cache = resolvedInFolder();
  if (cache.size() > kResolvedCacheLimit) cache.clear();
  std::string key = m_directory;
  key += '\0';
  key += cleaned;
  auto known = cache.find(key);
  if (known == cache.end()) {
    Resolved fresh;
    // A failed resolution is stored too, as an empty url, so the same link is not parsed again for
    // the folder's next page.
    fresh.url = resolveAgainstBase(cleaned, &fresh.fragment);
    known = cache.emplace(std::move(key), std::move(fresh)).first;
  }
  if (fragment) *fragment = known->second.fragment;
  return known->second.url;
}

std::string LinkResolver::resolveAgainstBase(const std::string& cleaned, std::string* fragment) const {
  // Setting a relative link on a handle replaces its URL by the resolved one, so a copy is used
  // and m_base stays the base for later links.
  CurlUrl handle = m_base.duplicate();
  if (!handle.set(cleaned, kSetFlags)) return {};
  if (fragment) *fragment = handle.part(CURLUPART_FRAGMENT);
  auto parts = partsOf(handle);
  if (!parts) return {};
  auto normal = normalForm(std::move(*parts));
  return normal ? normal->text : std::string();
}

std::string resolveLink(const std::string& base, std::string_view link, std::string* fragment) {
  return LinkResolver(base).resolve(link, fragment);
}

// partsOf has filled in default ports, so an explicit ":443" equals none on https. http and https
// on one host are two servers.
bool sameServer(const CrawlUrl& a, const CrawlUrl& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace pullvex::recursive
