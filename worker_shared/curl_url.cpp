// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker_shared/curl_url.h"

#include <cctype>
#include <cstdlib>

namespace pullvex::worker {

CURLUcode CurlUrl::setWithCode(const std::string& url, unsigned flags) {
  if (!valid()) return CURLUE_OUT_OF_MEMORY;
  return curl_url_set(m_handle.get(), CURLUPART_URL, url.c_str(), flags);
}

std::string CurlUrl::part(CURLUPart which, unsigned flags) const {
  char* value = nullptr;
  if (!valid() || curl_url_get(m_handle.get(), which, &value, flags) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

std::optional<UrlParts> parseUrl(const std::string& url) {
  CurlUrl handle;
  if (!handle.set(url, kUrlParseFlags)) return std::nullopt;
  UrlParts parts;
  parts.scheme = handle.part(CURLUPART_SCHEME);
  for (char& c : parts.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  parts.user = handle.part(CURLUPART_USER, CURLU_URLDECODE);
  parts.password = handle.part(CURLUPART_PASSWORD, CURLU_URLDECODE);
  parts.host = handle.part(CURLUPART_HOST);
  const std::string port = handle.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  parts.port = port.empty() ? 0 : std::atoi(port.c_str());
  // An empty path is "/"; assigning the literal trips g++ 12's -Wrestrict at -O2.
  parts.path = handle.part(CURLUPART_PATH);
  if (parts.path.empty()) parts.path.push_back('/');
  parts.query = handle.part(CURLUPART_QUERY);
  if (parts.host.empty()) return std::nullopt;
  return parts;
}

bool isDownloadUrl(const std::string& url) {
  const std::optional<UrlParts> parts = parseUrl(url);
  return parts && (parts->scheme == "http" || parts->scheme == "https" || parts->scheme == "ftp");
}

}  // namespace pullvex::worker
