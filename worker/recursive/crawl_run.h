// SPDX-License-Identifier: GPL-3.0-or-later
// One recursive run: the start URLs (or the links of an HTML input file), robots.txt per
// server, the pages' links through the rules into the frontier, FTP directories through
// their listings and globbing, removal of rejected pages and --delete-after, and link
// conversion at the end. Fetching belongs to the caller, through CrawlFetcher; what the
// user sees goes out as report kinds through CrawlReporter.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report_kinds.h"
#include "worker/recursive/crawl_frontier.h"
#include "worker/recursive/html_links.h"
#include "worker/recursive/link_rules.h"
#include "worker/recursive/local_layout.h"

namespace pullvex::recursive {

// The report kinds a crawl sends are the worker's own (platform/report_kinds.h).
using CrawlReport = ReportKind;

class CrawlReporter {
 public:
  virtual ~CrawlReporter() = default;
  virtual void report(CrawlReport kind, std::string_view text) = 0;
};

struct FetchRequest {
  std::string url;
  std::string referer;
  std::filesystem::path file;  // where to save, inside the save directory; empty only for a bad URL
  bool listing = false;        // an FTP directory listing: always fetched afresh
  bool headOnly = false;       // only whether it is there and its type (--spider)
  // Redirections are followed to the end, the body saved under `file` (robots.txt);
  // otherwise a redirection ends the fetch as Redirected.
  bool followRedirects = false;
};

struct FetchOutcome {
  // Redirected: nothing saved, finalUrl is where the server sent us; Checked: headOnly
  // found it there.
  enum class Status { Saved, AlreadyThere, Redirected, Checked, Failed, Stopped };
  Status status = Status::Failed;
  std::filesystem::path savedFile;  // where the body is (also for AlreadyThere); may differ from
                                    // the asked file by an added ".html" (-E)
  std::string contentType;          // as the server sent it; empty for FTP
  std::string finalUrl;             // after redirections; empty when the same
  std::int64_t bytes = 0;           // received in this fetch
};

class CrawlFetcher {
 public:
  virtual ~CrawlFetcher() = default;
  virtual FetchOutcome fetch(const FetchRequest& request) = 0;
};

struct CrawlSettings {
  FollowRules rules;
  ExtractOptions extract;
  FrontierLimits limits;
  LayoutOptions layout;            // saveDirectory bounds every file the run reads, rewrites or removes
  bool convertLinks = false;       // -k
  bool backupConverted = false;    // -K
  bool deleteAfter = false;        // --delete-after
  bool spider = false;             // --spider: each URL checked with HEAD, only pages fetched (and removed)
  bool keepListings = false;       // -nr (and -m)
  bool retrSymlinks = false;       // --retr-symlinks
  bool globbing = true;            // -g
  bool timestamping = false;       // -N: a listing's unreadable time is reported
  bool numberSharedNames = false;  // a second URL on a taken name gets ".1" (-nd, single files)
  bool robots = true;
  std::size_t parserThreads = 0;  // 0: pages are parsed on the crawl's own thread
  std::string agentToken = "wget";
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
};

struct CrawlTotals {
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  int failures = 0;
  bool stopped = false;
  bool quotaExceeded = false;
};

// The start URLs of an HTML input file (-F): its links, resolved against `base` (-B)
// or absolute only. Reports "No URLs found in" when there are none.
[[nodiscard]] std::vector<std::string> linksOfInputFile(const std::filesystem::path& file, const std::string& base,
                                                        const ExtractOptions& extract, CrawlReporter& reporter);

[[nodiscard]] CrawlTotals runCrawl(const std::vector<std::string>& startUrls, const CrawlSettings& settings,
                                   CrawlFetcher& fetcher, CrawlReporter& reporter);

}  // namespace pullvex::recursive
