// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/naming/url_parts.h"

#include <cctype>
#include <charconv>
#include <string_view>
#include <vector>

namespace pullvex::worker {

namespace {

// The cast matters for bytes above 0x7F: std::tolower is undefined for a negative char.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Refuses spaces, control characters, DEL and backslashes. The comparison is made on the unsigned
// value, so UTF-8 bytes, negative where char is signed, are not taken for control characters.
bool plainText(std::string_view url) {
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '\\') return false;
  }
  return true;
}

// Expects a lower-case scheme. 0 means unsupported, and splitUrl uses it to turn such URLs away.
int defaultPort(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

// "%" is not accepted, so a host written with percent escapes is refused, not decoded.
bool plainHostName(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
  }
  return true;
}

// Tests the brackets and the characters between them, not the grouping of the address. At least
// one character must stand inside, hence the minimum of 3.
bool plainIpv6Literal(std::string_view host) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  for (char c : host.substr(1, host.size() - 2)) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  }
  return true;
}

// The whole text must be the number: from_chars stops at the first other character, so "80x"
// leaves `end` short and is refused. Empty text, 0 and 65536 are refused too.
std::optional<int> portNumber(std::string_view text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
    return std::nullopt;
  return port;
}

// Host and port from "host", "host:port", "[v6]" or "[v6]:port".
bool splitHostAndPort(std::string_view hostPort, UrlParts& parts) {
  std::string_view host = hostPort;
  std::string_view port;
  const auto colon = hostPort.rfind(':');
  const auto bracket = hostPort.rfind(']');
  // Colons inside an IPv6 literal are not port separators: in "[::1]" the last colon stands before
  // the bracket, so there is no port; in "[::1]:21" it stands after it.
  const bool withPort = colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  if (withPort) {
    host = hostPort.substr(0, colon);
    port = hostPort.substr(colon + 1);
  }
  if (!plainHostName(host) && !plainIpv6Literal(host)) return false;
  // An IPv6 host keeps its brackets.
  parts.host = std::string(host);
  if (!withPort) {
    parts.port = defaultPort(parts.scheme);
    return true;
  }
  // "host:" with nothing after the colon is an error and does not fall back to the default port.
  const std::optional<int> number = portNumber(port);
  if (!number) return false;
  parts.port = *number;
  return true;
}

bool splitAuthority(std::string_view authority, UrlParts& parts) {
  const auto at = authority.find('@');
  if (at != std::string_view::npos) {
    // A second "@" would leave open where the host begins, so the URL is refused; in a user name
    // or password it must be written "%40".
    if (authority.find('@', at + 1) != std::string_view::npos) return false;
    const std::string_view userInfo = authority.substr(0, at);
    const auto colon = userInfo.find(':');
    // Split first, decode second: "a%3Ab:c" gives user "a:b" and password "c". Only the first
    // colon separates, so a password may contain more of them.
    parts.user = percentDecoded(std::string(userInfo.substr(0, colon)));
    if (colon != std::string_view::npos) parts.password = percentDecoded(std::string(userInfo.substr(colon + 1)));
    authority.remove_prefix(at + 1);
  }
  return splitHostAndPort(authority, parts);
}

// The "." and ".." segments removed as a URL resolver does: "/a/./b/../c" is "/a/c".
std::string withoutDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  // Skips the leading "/", which the caller guarantees by handling an empty path itself.
  std::size_t start = 1;
  bool endsInDirectory = false;
  // "<=" lets the empty segment after a final slash through: "/a/" keeps "a" and "", which join to
  // "/a/" again.
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    const bool last = slash == std::string_view::npos;
    if (segment == "..") {
      // A ".." at the root has nothing to remove and is dropped: "/../a" becomes "/a".
      if (!kept.empty()) kept.pop_back();
      // A final ".." or "." names a directory, so the result needs a closing slash: "/a/b/.."
      // becomes "/a/".
      endsInDirectory = last;
    } else if (segment == ".") {
      endsInDirectory = last;
    } else {
      kept.push_back(segment);
      endsInDirectory = false;
    }
    if (last) break;
    start = slash + 1;
  }
  std::string out;
  for (std::string_view segment : kept) {
    out += '/';
    out += segment;
  }
  if (endsInDirectory || out.empty()) out += '/';
  return out;
}

}  // namespace

std::optional<UrlParts> splitUrl(const std::string& url) {
  if (!plainText(url)) return std::nullopt;
  std::string_view rest(url);
  rest = rest.substr(0, rest.find('#'));
  const auto schemeEnd = rest.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  UrlParts parts;
  // Must be set before splitAuthority, which takes the default port from it.
  parts.scheme = lowered(rest.substr(0, schemeEnd));
  if (defaultPort(parts.scheme) == 0) return std::nullopt;
  rest.remove_prefix(schemeEnd + 3);

  const auto authorityEnd = rest.find_first_of("/?");
  if (!splitAuthority(rest.substr(0, authorityEnd), parts)) return std::nullopt;
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

  const auto question = rest.find('?');
  const std::string_view path = rest.substr(0, question);
  if (question != std::string_view::npos) parts.query = std::string(rest.substr(question + 1));
  parts.path = path.empty() ? std::string("/") : withoutDotSegments(path);
  return parts;
}

// Decodes in one pass, so "%2541" becomes "%41" and no further. A "%" without two hex digits after
// it is kept as it stands.
std::string percentDecoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace pullvex::worker
