// SPDX-License-Identifier: GPL-3.0-or-later
// A URL's parts as the naming rule reads them, and a split of URL text into them that
// needs no libcurl, for the programs that predict a worker's file name without linking
// the worker. The worker itself parses with libcurl (worker/url_text.h).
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

// The parts of an absolute http, https or ftp URL, with the path's "." and ".." segments
// removed, the same parts the worker's libcurl parse gives. Text this plain split cannot
// take apart with certainty (spaces, backslashes, an unusual host, a bad port, another
// scheme) gives nothing, so a caller falls back to letting the worker choose.
[[nodiscard]] std::optional<UrlParts> splitUrl(const std::string& url);

// Percent-decoding of a URL piece (invalid escapes stay as they are).
[[nodiscard]] std::string percentDecoded(const std::string& text);

}  // namespace pullvex::worker
