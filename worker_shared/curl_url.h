// SPDX-License-Identifier: GPL-3.0-or-later
// libcurl's URL handle, owned, and the parse of URL text into the parts the naming
// rule reads. Every URL the worker or the engine takes apart goes through here.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "worker_shared/url_parts.h"

namespace pullvex::worker {

class CurlUrl {
 public:
  CurlUrl() : m_handle(curl_url()) {}

  // Another handle holding the same URL, to resolve links against it.
  [[nodiscard]] CurlUrl duplicate() const { return CurlUrl(m_handle ? curl_url_dup(m_handle.get()) : nullptr); }

  [[nodiscard]] bool valid() const { return m_handle != nullptr; }
  [[nodiscard]] CURLU* get() const { return m_handle.get(); }
  // Sets the whole URL (or resolves a relative one against the URL set before).
  [[nodiscard]] bool set(const std::string& url, unsigned flags) { return setWithCode(url, flags) == CURLUE_OK; }
  // The same, with libcurl's code for why the text is no URL.
  [[nodiscard]] CURLUcode setWithCode(const std::string& url, unsigned flags);
  // One part, "" when the URL has none.
  [[nodiscard]] std::string part(CURLUPart which, unsigned flags = 0) const;

 private:
  explicit CurlUrl(CURLU* handle) : m_handle(handle) {}

  struct Deleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
  };
  std::unique_ptr<CURLU, Deleter> m_handle;
};

// Blanks and non-ASCII bytes, as a pasted URL has them, are percent-encoded on the way
// in; an existing %XX is left as it is.
inline constexpr unsigned kUrlParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;

// "bücher.example" → "xn--bcher-kva.example" (an ASCII name stays as it is); nothing
// for a name that is no valid international domain name.
[[nodiscard]] std::optional<std::string> asciiHostName(const std::string& host);
// The URL with its host in ASCII form, as wget shows and asks for it; the URL as it
// stands when its host is ASCII already or cannot be converted.
[[nodiscard]] std::string withAsciiHost(const std::string& url);

// The parts of an absolute URL with a host (in ASCII form); nothing for text libcurl
// does not take.
[[nodiscard]] std::optional<UrlParts> parseUrl(const std::string& url);

// An absolute http, https or ftp URL with a host: what a download can start from.
[[nodiscard]] bool isDownloadUrl(const std::string& url);

}  // namespace pullvex::worker
