// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/proxy_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace pullvex::worker {

namespace {

// Decides whether a host is reached without the proxy. bypassesProxy cuts the list at its commas,
// trims each piece and stops at the first one that entryMatches accepts; noProxyList takes such a
// list from the environment.
bool endsWithIgnoringCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool entryMatches(std::string_view host, std::string_view entry) {
  if (entry == "*") return true;
  // An empty piece, as in "a,,b", is a suffix of any host and would match them all.
  if (entry.empty() || !endsWithIgnoringCase(host, entry)) return false;
  if (entry.front() == '.' || host.size() == entry.size()) return true;
  return host[host.size() - entry.size() - 1] == '.';
}

}  // namespace

bool bypassesProxy(std::string_view host, std::string_view noProxy) {
  // "example.com." with its root dot is compared as "example.com".
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  while (!noProxy.empty()) {
    const auto comma = noProxy.find(',');
    if (entryMatches(host, trimmed(noProxy.substr(0, comma)))) return true;
    // Needed to end the loop: npos + 1 wraps to 0, which would remove nothing.
    if (comma == std::string_view::npos) break;
    noProxy.remove_prefix(comma + 1);
  }
  return false;
}

std::string noProxyList() {
  // An empty no_proxy counts as unset, so NO_PROXY is still read.
  for (const char* name : {"no_proxy", "NO_PROXY"})
    if (const char* value = std::getenv(name); value && *value) return value;
  return {};
}

}  // namespace pullvex::worker
