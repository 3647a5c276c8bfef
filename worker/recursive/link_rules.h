// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a crawl follows a link: accepted and rejected names (-A, -R), domains (-D,
// --exclude-domains), spanning hosts (-H), relative links only (-L), no parent (-np),
// included and excluded directories (-I, -X) and FTP links from pages (--follow-ftp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "worker/recursive/crawl_url.h"

namespace pullvex::recursive {

struct FollowRules {
  std::vector<std::string> accept;              // -A: suffixes or wildcard patterns
  std::vector<std::string> reject;              // -R
  std::vector<std::string> domains;             // -D
  std::vector<std::string> excludeDomains;      // --exclude-domains
  std::vector<std::string> includeDirectories;  // -I
  std::vector<std::string> excludeDirectories;  // -X
  bool spanHosts = false;                       // -H
  bool relativeOnly = false;                    // -L
  bool noParent = false;                        // -np
  bool followFtp = false;                       // --follow-ftp
  bool httpsOnly = false;                       // --https-only: no http: or ftp: links
};

enum class Verdict {
  Follow,
  WrongScheme,        // not http(s)/ftp, an FTP link without --follow-ftp, or not HTTPS with --https-only
  NotRelative,        // -L and the link names a scheme or the server root
  OtherHost,          // another host without -H, or outside -D / inside --exclude-domains
  Parent,             // -np and above the start directory
  ExcludedDirectory,  // -I / -X: "Not descending to ... as it is excluded/not-included."
  RejectedName,       // -A / -R
};

// "a, b,c" → {"a","b","c"}; blanks around items dropped, empty items skipped.
[[nodiscard]] std::vector<std::string> commaList(std::string_view text);

[[nodiscard]] bool hasWildcards(std::string_view text);

// The decoded last path piece ("" for a directory URL) and the decoded directory
// without its trailing "/" ("" for the root).
[[nodiscard]] std::string fileNameOf(const CrawlUrl& url);
[[nodiscard]] std::string directoryOf(const CrawlUrl& url);

// -A / -R on a file name; an empty name (a directory index) is always accepted.
[[nodiscard]] bool nameAccepted(std::string_view fileName, const FollowRules& rules);
// -I / -X on a directory.
[[nodiscard]] bool directoryAccepted(std::string_view directory, const FollowRules& rules);
// -D / --exclude-domains on a host name.
[[nodiscard]] bool domainAccepted(std::string_view host, const FollowRules& rules);
// Names that are probably pages: worth fetching for their links even when -A/-R would
// reject them (they are removed afterwards).
[[nodiscard]] bool looksLikeHtml(std::string_view fileName);

// `written` is the link as it stands in the page, `target` the URL it resolves to,
// `start` the URL the crawl began with. Names (-A/-R) are judged separately, because a
// rejected page may still be fetched for its links.
[[nodiscard]] Verdict judgeLink(std::string_view written, const CrawlUrl& target, const CrawlUrl& start,
                                const FollowRules& rules);

}  // namespace pullvex::recursive
