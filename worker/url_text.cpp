// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/url_text.h"

#include <cctype>
#include <memory>

#include <arpa/inet.h>
#include <curl/curl.h>

namespace pullvex::worker {

std::string encodedUrl(const std::string& url) {
  CurlUrl handle;
  if (!handle.set(url, kUrlParseFlags)) return url;
  const std::string encoded = handle.part(CURLUPART_URL);
  return encoded.empty() ? url : encoded;
}

std::string resolveUrl(const std::string& base, const std::string& relative) {
  CurlUrl handle;
  if (!handle.set(base, kUrlParseFlags) || !handle.set(relative, kUrlParseFlags)) return {};
  return handle.part(CURLUPART_URL);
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
  const std::string authority =
    url.substr(authorityStart, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - authorityStart);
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
