// SPDX-License-Identifier: GPL-3.0-or-later
// A URL's parts as the naming rule reads them; worker_shared/curl_url.h parses URL
// text into them.
#pragma once

#include <optional>
#include <string>

namespace pullvex::worker {

struct UrlParts {
  std::string scheme;    // lower case: "http", "https", "ftp"
  std::string user;      // percent-decoded
  std::string password;  // percent-decoded
  std::string host;
  int port = 0;       // the explicit port or the scheme's default
  std::string path;   // as in the URL (still percent-encoded), starts with "/"
  std::string query;  // without "?"
};

// Percent-decoding of a URL piece (invalid escapes stay as they are).
[[nodiscard]] std::string percentDecoded(const std::string& text);

}  // namespace pullvex::worker
