// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/url_text.h"

#include <cctype>
#include <memory>

#include <arpa/inet.h>
#include <curl/curl.h>

namespace pullvex::worker {

namespace {
struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

// Blanks and non-ASCII bytes, as a pasted URL has them, are percent-encoded on the way
// in; an existing %XX is left as it is.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
}  // namespace

std::optional<UrlParts> parseUrl(const std::string& url) {
  UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), kParseFlags) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  parts.scheme = part(handle.get(), CURLUPART_SCHEME);
  for (char& c : parts.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  parts.user = part(handle.get(), CURLUPART_USER, CURLU_URLDECODE);
  parts.password = part(handle.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
  parts.host = part(handle.get(), CURLUPART_HOST);
  const std::string port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  parts.port = port.empty() ? 0 : std::atoi(port.c_str());
  parts.path = part(handle.get(), CURLUPART_PATH);
  if (parts.path.empty()) parts.path = "/";
  parts.query = part(handle.get(), CURLUPART_QUERY);
  if (parts.host.empty()) return std::nullopt;
  return parts;
}

std::string encodedUrl(const std::string& url) {
  UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), kParseFlags) != CURLUE_OK) return url;
  const std::string encoded = part(handle.get(), CURLUPART_URL);
  return encoded.empty() ? url : encoded;
}

std::string resolveUrl(const std::string& base, const std::string& relative) {
  UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), kParseFlags) != CURLUE_OK) return {};
  if (curl_url_set(handle.get(), CURLUPART_URL, relative.c_str(), kParseFlags) != CURLUE_OK) return {};
  return part(handle.get(), CURLUPART_URL);
}

bool sameOrigin(const UrlParts& a, const UrlParts& b) {
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  return a.scheme == b.scheme && lower(a.host) == lower(b.host) && a.port == b.port;
}

std::string maskedUrl(const std::string& url) {
  // Worked on the text itself, so that even a URL libcurl refuses is never shown with
  // its password: the user-info ends at the last "@" before the first "/" after "://".
  const auto schemeEnd = url.find("://");
  const std::size_t authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
  const auto authorityEnd = url.find_first_of("/?#", authorityStart);
  const std::string authority = url.substr(authorityStart, authorityEnd == std::string::npos
                                                                ? std::string::npos
                                                                : authorityEnd - authorityStart);
  const auto at = authority.rfind('@');
  if (at == std::string::npos) return url;
  const auto colon = authority.find(':');
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, authorityStart) + authority.substr(0, colon) + ":*password*" + authority.substr(at) +
         (authorityEnd == std::string::npos ? std::string() : url.substr(authorityEnd));
}

bool isIpLiteral(const std::string& host) {
  unsigned char buffer[16];
  std::string bare = host;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  return inet_pton(AF_INET, bare.c_str(), buffer) == 1 || inet_pton(AF_INET6, bare.c_str(), buffer) == 1;
}

}  // namespace pullvex::worker
