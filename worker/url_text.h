// SPDX-License-Identifier: GPL-3.0-or-later
// URLs as the worker needs them, parsed by libcurl's URL API: the parts, relative
// resolution, the origin check for credentials, and the form shown in reports, where a
// password never appears.
#pragma once

#include <optional>
#include <string>

namespace pullvex::worker {

struct UrlParts {
  std::string scheme;    // lower case: "http", "https", "ftp"
  std::string user;      // percent-decoded
  std::string password;  // percent-decoded
  std::string host;
  int port = 0;          // the explicit port or the scheme's default
  std::string path;      // as in the URL (still percent-encoded), starts with "/"
  std::string query;     // without "?"
};

[[nodiscard]] std::optional<UrlParts> parseUrl(const std::string& url);
// `relative` resolved against `base`; empty when either is not a URL.
[[nodiscard]] std::string resolveUrl(const std::string& base, const std::string& relative);
// Same scheme, host and port: the only destinations that get the user's credentials.
[[nodiscard]] bool sameOrigin(const UrlParts& a, const UrlParts& b);
// The URL with its password replaced by "*password*": "ftp://user:*password*@host/".
[[nodiscard]] std::string maskedUrl(const std::string& url);
// Percent-decoding of a URL piece (invalid escapes stay as they are).
[[nodiscard]] std::string percentDecoded(const std::string& text);
[[nodiscard]] bool isIpLiteral(const std::string& host);

}  // namespace pullvex::worker
