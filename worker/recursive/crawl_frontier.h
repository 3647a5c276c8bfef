// SPDX-License-Identifier: GPL-3.0-or-later
// The crawl's to-do list: breadth first, each resource once however its URL is spelt,
// bounded by depth (-l), by the quota over the run (-Q), and by what a server could make
// it hold: the URLs one run may know, the bytes of their texts, the URLs waiting, and the
// length of one link. Page requisites (-p) are taken a little past the depth limit, as much as
// a page needs to be shown, but never descended into as pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>

namespace pullvex::recursive {

struct CrawlItem {
  std::string url;             // normal form
  int depth = 0;               // 0 for the start URLs
  bool requisiteOnly = false;  // taken past the depth limit for -p
  bool expectHtml = false;     // found in a tag that names a page
  std::string referer;         // the page it was found on
  std::size_t origin = 0;      // which start URL the chain began with
  // The URL the file is named after when it is not `url`: the first of a redirection,
  // so that a server never chooses where a file lands.
  std::string namedAfter;
};

inline constexpr int kUnlimitedDepth = -1;

struct FrontierLimits {
  int maxDepth = 5;              // kUnlimitedDepth: without limit; 0: the start URLs only
  bool pageRequisites = false;   // -p
  std::int64_t quota = 0;        // bytes over the run, 0: none
  std::size_t maxUrls = 200000;  // distinct URLs one run may know
  // The texts of every URL known, and of the queued ones' referers and names: a site of
  // long made-up links fills this long before maxUrls.
  std::size_t maxKnownBytes = std::size_t{32} << 20;
  std::size_t maxQueued = 50000;    // URLs waiting to be fetched
  std::size_t maxLinkBytes = 8192;  // a longer link (most servers refuse it) is not followed
  int requisiteDepthSlack = 2;      // requisites of requisites (style sheet → image)
};

enum class AddResult { Queued, Seen, TooDeep, Full, TooLong };

class CrawlFrontier {
 public:
  explicit CrawlFrontier(FrontierLimits limits) : m_limits(limits) {}

  AddResult addStart(const std::string& url, std::size_t origin = 0);
  // A link of `page`; `requisite` when the page needs it to be shown.
  AddResult addLink(const CrawlItem& page, const std::string& url, bool requisite, bool expectHtml);
  // Where `from` was redirected to: the same place in the crawl, fetched next.
  AddResult addRedirect(const CrawlItem& from, const std::string& url);
  // Marks a URL as known without queueing it (the target of a redirection).
  bool markSeen(const std::string& url);
  [[nodiscard]] bool seen(const std::string& url) const;

  // The next URL to fetch; empty when the queue is empty or the quota is used up.
  [[nodiscard]] std::optional<CrawlItem> next();

  // Whether the links of a fetched page are followed as pages, or only its requisites.
  [[nodiscard]] bool descendsInto(const CrawlItem& item) const;
  [[nodiscard]] bool takesRequisitesOf(const CrawlItem& item) const;

  void countFile(std::int64_t bytes);
  [[nodiscard]] bool quotaExceeded() const { return m_limits.quota > 0 && m_totalBytes > m_limits.quota; }
  [[nodiscard]] std::int64_t quota() const { return m_limits.quota; }
  [[nodiscard]] std::int64_t totalBytes() const { return m_totalBytes; }
  [[nodiscard]] std::int64_t fileCount() const { return m_fileCount; }
  [[nodiscard]] std::size_t pending() const { return m_queue.size(); }
  [[nodiscard]] std::size_t knownBytes() const { return m_knownBytes; }
  [[nodiscard]] std::size_t seenCount() const { return m_seen.size(); }
  [[nodiscard]] const FrontierLimits& limits() const { return m_limits; }

 private:
  AddResult enqueue(CrawlItem item, bool first = false);
  FrontierLimits m_limits;
  std::deque<CrawlItem> m_queue;
  std::unordered_set<std::string> m_seen;  // sameResourceKey of each URL known
  std::int64_t m_totalBytes = 0;
  std::int64_t m_fileCount = 0;
  std::size_t m_knownBytes = 0;
};

}  // namespace pullvex::recursive
