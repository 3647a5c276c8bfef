// SPDX-License-Identifier: GPL-3.0-or-later
// URLs as the worker needs them, parsed by libcurl's URL API: the parts, relative
// resolution, the origin check for credentials, and the form shown in reports, where a
// password never appears.
#pragma once

#include <optional>
#include <string>

#include "worker_shared/curl_url.h"

namespace pullvex::worker {

// The URL as it goes on the wire, blanks and non-ASCII bytes percent-encoded; `url`
// itself when libcurl cannot parse it.
[[nodiscard]] std::string encodedUrl(const std::string& url);
// `relative` resolved against `base`; empty when either is not a URL.
[[nodiscard]] std::string resolveUrl(const std::string& base, const std::string& relative);
// Same scheme, host and port: the only destinations that get the user's credentials.
[[nodiscard]] bool sameOrigin(const UrlParts& a, const UrlParts& b);
// The URL with its password replaced by "*password*": "ftp://user:*password*@host/".
[[nodiscard]] std::string maskedUrl(const std::string& url);
[[nodiscard]] bool isIpLiteral(const std::string& host);

}  // namespace pullvex::worker
