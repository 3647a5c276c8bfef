// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/crawl_frontier.h"

#include "worker/recursive/crawl_url.h"

namespace pullvex::recursive {

namespace {
// What a queued item holds besides its place in the set of known URLs.
std::size_t queuedBytes(const CrawlItem& item) {
  // enqueue() adds this sum and next() takes it off again, so both must measure an item the same
  // way.
  return item.url.size() + item.referer.size() + item.namedAfter.size();
}
}  // namespace

// The one way into the queue. The limits are tested before anything changes, so a URL refused as
// Full is not marked as seen and can be offered again once the queue has drained.
AddResult CrawlFrontier::enqueue(CrawlItem item, bool first) {
  if (item.url.empty()) return AddResult::Seen;
  std::string key = sameResourceKey(item.url);
  if (m_seen.count(key)) return AddResult::Seen;
  const std::size_t bytes = key.size() + queuedBytes(item);
  if (m_seen.size() >= m_limits.maxUrls || m_queue.size() >= m_limits.maxQueued ||
      m_knownBytes + bytes > m_limits.maxKnownBytes)
    return AddResult::Full;
  m_seen.insert(std::move(key));
  m_knownBytes += bytes;
  if (first)
    m_queue.push_front(std::move(item));
  else
    m_queue.push_back(std::move(item));
  return AddResult::Queued;
}

// The target inherits the depth, origin and flags of the item it replaces, so a redirect costs no
// depth, and it goes to the front to be fetched next.
AddResult CrawlFrontier::addRedirect(const CrawlItem& from, const std::string& url) {
  if (url.size() > m_limits.maxLinkBytes) return AddResult::TooLong;
  CrawlItem item = from;
  item.url = url;
  return enqueue(std::move(item), true);
}

AddResult CrawlFrontier::addStart(const std::string& url, std::size_t origin) {
  CrawlItem item;
  item.url = url;
  item.origin = origin;
  item.expectHtml = true;
  return enqueue(std::move(item));
}

AddResult CrawlFrontier::addLink(const CrawlItem& page, const std::string& url, bool requisite, bool expectHtml) {
  if (url.size() > m_limits.maxLinkBytes) return AddResult::TooLong;
  // Tested before the depth, so a known link is reported as Seen and not as TooDeep.
  if (seen(url)) return AddResult::Seen;
  CrawlItem item;
  item.url = url;
  item.depth = page.depth + 1;
  item.expectHtml = expectHtml;
  item.referer = page.url;
  item.origin = page.origin;
  const bool unlimited = m_limits.maxDepth < 0;
  // Links of a page that is itself only a requisite never take this way, however shallow they are;
  // they can enter only as requisites below.
  if ((unlimited || item.depth <= m_limits.maxDepth) && !page.requisiteOnly) return enqueue(std::move(item));
  // Requisites may lie beyond the depth limit: with maxDepth 2 and a slack of 1 they are taken
  // down to depth 4.
  if (requisite && m_limits.pageRequisites && !unlimited &&
      item.depth <= m_limits.maxDepth + 1 + m_limits.requisiteDepthSlack) {
    item.requisiteOnly = true;
    return enqueue(std::move(item));
  }
  return AddResult::TooDeep;
}

bool CrawlFrontier::seen(const std::string& url) const { return m_seen.count(sameResourceKey(url)) != 0; }

// Makes a URL known without queueing it. False means that nothing was added: the key is empty, a
// limit is reached or the URL was known already.
bool CrawlFrontier::markSeen(const std::string& url) {
  std::string key = sameResourceKey(url);
  if (key.empty() || m_seen.size() >= m_limits.maxUrls || m_knownBytes + key.size() > m_limits.maxKnownBytes)
    return false;
  // Taken before the key is moved from.
  const std::size_t bytes = key.size();
  if (!m_seen.insert(std::move(key)).second) return false;
  m_knownBytes += bytes;
  return true;
}

std::optional<CrawlItem> CrawlFrontier::next() {
  // Once the quota is exceeded the crawl ends here, even with items still queued.
  if (m_queue.empty() || quotaExceeded()) return std::nullopt;
  CrawlItem item = std::move(m_queue.front());
  m_queue.pop_front();
  // Only the queued strings are given back; the key stays in m_seen and stays counted, so the URL
  // is not queued twice.
  m_knownBytes -= queuedBytes(item);
  return item;
}

bool CrawlFrontier::descendsInto(const CrawlItem& item) const {
  if (item.requisiteOnly) return false;
  // Strictly less, because links lie one level deeper: with maxDepth 2 a page at depth 1 is
  // followed, one at depth 2 is not.
  return m_limits.maxDepth < 0 || item.depth < m_limits.maxDepth;
}

// A page at the last level, or one fetched only as a requisite, is still read for its own
// requisites when these are wanted.
bool CrawlFrontier::takesRequisitesOf(const CrawlItem& item) const {
  return descendsInto(item) || m_limits.pageRequisites;
}

void CrawlFrontier::countFile(std::int64_t bytes) {
  m_totalBytes += bytes;
  ++m_fileCount;
}

}  // namespace pullvex::recursive
