// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/link_rules.h"

#include <algorithm>
#include <cctype>

#include <fnmatch.h>

#include "worker/recursive/ascii_text.h"

namespace pullvex::recursive {

namespace {

// Decides from a link's address and the user's rule lists whether a crawl takes it. judgeLink
// checks scheme, link form, host, start directory and directory lists in that order and returns
// the verdict of the first check that fails; names are left to nameAccepted, so judgeLink never
// returns RejectedName. The name, directory and domain checks share one shape: a non-empty allow
// list must match, then a match in the deny list refuses, so deny wins over allow. No state is
// kept between calls.
bool matchesEntry(std::string_view name, const std::string& entry) {
  if (hasWildcards(entry)) return fnmatch(entry.c_str(), std::string(name).c_str(), 0) == 0;
  return endsWith(name, entry);
}

std::string withoutTrailingSlash(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// "/a/b" is inside "/a" and "/a/b", not inside "/ab".
bool directoryWithin(std::string_view directory, std::string_view outer) {
  // An entry of "/" is trimmed to nothing by directoryMatches and so covers every directory,
  // including the root, which directoryOf gives as "".
  if (outer.empty()) return true;
  if (directory.size() < outer.size() || directory.substr(0, outer.size()) != outer) return false;
  return directory.size() == outer.size() || directory[outer.size()] == '/';
}

bool directoryMatches(std::string_view directory, const std::string& entry) {
  std::string pattern = entry;
  // directoryOf yields paths such as "/a/b", so an entry needs the leading slash too: "a/" becomes
  // "/a/", then "/a", and covers "/a/b". A wildcard pattern must match the whole directory
  // instead; with no FNM_PATHNAME flag its "*" also crosses slashes, so "/a*" matches "/ab/c".
  if (pattern.empty() || pattern.front() != '/') pattern.insert(pattern.begin(), '/');
  if (hasWildcards(pattern)) return fnmatch(pattern.c_str(), std::string(directory).c_str(), 0) == 0;
  return directoryWithin(directory, withoutTrailingSlash(pattern));
}

bool hostInDomain(std::string_view host, std::string domain) {
  domain = lowered(domain);
  while (!domain.empty() && domain.front() == '.') domain.erase(domain.begin());
  if (domain.empty()) return false;
  return host == domain || endsWith(host, "." + domain);
}

}  // namespace

std::vector<std::string> commaList(std::string_view text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // The bound includes text.size() because a trailing comma leaves start there; "a," then yields
  // one empty item, which is skipped.
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    std::string_view item =
      text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front()))) item.remove_prefix(1);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back()))) item.remove_suffix(1);
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

bool hasWildcards(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

std::string fileNameOf(const CrawlUrl& url) {
  const auto slash = url.path.rfind('/');
  // Splitting comes before decoding, so an escaped slash stays part of the name: "/a/b%2Fc" gives
  // "b/c", not "c".
  return percentDecode(slash == std::string::npos ? url.path : url.path.substr(slash + 1));
}

std::string directoryOf(const CrawlUrl& url) {
  const auto slash = url.path.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  return percentDecode(url.path.substr(0, slash));
}

bool nameAccepted(std::string_view fileName, const FollowRules& rules) {
  if (fileName.empty()) return true;
  auto any = [&](const std::vector<std::string>& list) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& entry) { return matchesEntry(fileName, entry); });
  };
  if (!rules.accept.empty() && !any(rules.accept)) return false;
  return !any(rules.reject);
}

bool directoryAccepted(std::string_view directory, const FollowRules& rules) {
  auto any = [&](const std::vector<std::string>& list) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& entry) { return directoryMatches(directory, entry); });
  };
  if (!rules.includeDirectories.empty() && !any(rules.includeDirectories)) return false;
  return !any(rules.excludeDirectories);
}

bool domainAccepted(std::string_view host, const FollowRules& rules) {
  const std::string low = lowered(host);
  auto any = [&](const std::vector<std::string>& list) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& domain) { return hostInDomain(low, domain); });
  };
  if (!rules.domains.empty() && !any(rules.domains)) return false;
  return !any(rules.excludeDomains);
}

bool looksLikeHtml(std::string_view fileName) {
  if (fileName.empty()) return true;
  const auto dot = fileName.rfind('.');
  // A name without a dot is not taken for a page, while "Index.HTML" is, as its suffix is lowered
  // first.
  if (dot == std::string_view::npos) return false;
  static const char* const kPageSuffixes[] = {"html", "htm", "shtml", "xhtml", "php", "asp", "aspx", "jsp", "cgi"};
  const std::string suffix = lowered(fileName.substr(dot + 1));
  return std::any_of(std::begin(kPageSuffixes), std::end(kPageSuffixes), [&](const char* s) { return suffix == s; });
}

Verdict judgeLink(std::string_view written, const CrawlUrl& target, const CrawlUrl& start, const FollowRules& rules) {
  if (!isCrawlScheme(target.scheme)) return Verdict::WrongScheme;
  if (target.scheme == "ftp" && start.scheme != "ftp" && !rules.followFtp) return Verdict::WrongScheme;
  if (rules.httpsOnly && target.scheme != "https") return Verdict::WrongScheme;
  if (rules.relativeOnly && (hasScheme(written) || (!written.empty() && written.front() == '/')))
    return Verdict::NotRelative;
  // Only host names are compared, so another port on the same host does not need spanHosts.
  const bool sameHost = target.host == start.host;
  if (!sameHost && !rules.spanHosts) return Verdict::OtherHost;
  if (!domainAccepted(target.host, rules)) return Verdict::OtherHost;
  if (rules.noParent && sameServer(target, start)) {
    const auto slash = start.path.rfind('/');
    // The view keeps the final slash: a start at "/docs/guide/index.html" gives "/docs/guide/",
    // which refuses "/docs/guide2/x". It points into start.path, and a path without a slash gives
    // an empty prefix that refuses nothing, as npos + 1 is 0.
    const std::string_view startDirectory(start.path.data(), slash + 1);
    if (target.path.compare(0, startDirectory.size(), startDirectory) != 0) return Verdict::Parent;
  }
  if (!directoryAccepted(directoryOf(target), rules)) return Verdict::ExcludedDirectory;
  return Verdict::Follow;
}

}  // namespace pullvex::recursive
