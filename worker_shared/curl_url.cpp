// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker_shared/curl_url.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include <idn2.h>

namespace pullvex::worker {

namespace {
// Parses URLs through libcurl's URL handle and copies their parts out as strings, with libidn2
// turning a non-ASCII host into its ASCII form. parseUrl gathers the parts into UrlParts, and
// isDownloadUrl builds on it to check the scheme. CurlUrl::part gives an empty string for a
// missing part and for a failure alike, so its callers test for empty.
bool isAscii(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
}  // namespace

std::optional<std::string> asciiHostName(const std::string& host) {
  if (isAscii(host)) return host;
  char* ascii = nullptr;
  if (idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(host.c_str()), reinterpret_cast<std::uint8_t**>(&ascii),
                     IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK)
    return std::nullopt;
  // libidn2 allocated the result, so it is copied before idn2_free gives it back.
  std::string out(ascii);
  idn2_free(ascii);
  return out;
}

std::string withAsciiHost(const std::string& url) {
  CurlUrl handle;
  if (!handle.set(url, kUrlParseFlags)) return url;
  const std::string host = handle.part(CURLUPART_HOST);
  const auto ascii = asciiHostName(host);
  // The text goes back untouched unless the host really changes, because libcurl may spell other
  // parts differently when it puts the URL together again.
  if (!ascii || *ascii == host || curl_url_set(handle.get(), CURLUPART_HOST, ascii->c_str(), 0) != CURLUE_OK)
    return url;
  const std::string converted = handle.part(CURLUPART_URL);
  return converted.empty() ? url : converted;
}

CURLUcode CurlUrl::setWithCode(const std::string& url, unsigned flags) {
  // curl_url() returns null when memory runs out, hence this code.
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
  // A host name in any script: its ASCII form, as it is looked up and named on disk.
  const auto host = asciiHostName(handle.part(CURLUPART_HOST));
  if (!host) return std::nullopt;
  parts.host = *host;
  const std::string port = handle.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  // libcurl fills in the default port of a scheme it knows, so https without a port gives 443. A
  // scheme it doesn't know, which kUrlParseFlags lets in, leaves 0.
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
