// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/crawl_frontier.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pullvex::recursive {
namespace {

// A site as a link graph: page → (link, is requisite).
using Site = std::map<std::string, std::vector<std::pair<std::string, bool>>>;

// Runs the frontier until next() yields nothing and returns "url@depth" strings, so one comparison
// checks both order and depth. Bytes are counted before the links are added, so a quota that is
// passed shows at the following next().
std::vector<std::string> crawl(CrawlFrontier& frontier, const Site& site, const std::string& start,
                               std::int64_t bytesPerFile = 1) {
  std::vector<std::string> fetched;
  (void)frontier.addStart(start);
  while (auto item = frontier.next()) {
    fetched.push_back(item->url + "@" + std::to_string(item->depth));
    frontier.countFile(bytesPerFile);
    const auto page = site.find(item->url);
    // A URL missing from the site still counts as fetched; it just has no links to offer.
    if (page == site.end() || !frontier.takesRequisitesOf(*item)) continue;
    for (const auto& [link, requisite] : page->second)
      if (requisite || frontier.descendsInto(*item)) (void)frontier.addLink(*item, link, requisite, !requisite);
  }
  return fetched;
}

// c2 is a requisite with a requisite of its own, and p1 links back to p0.
const Site kChain = {
  {"p0", {{"p1", false}, {"i0", true}}},
  {"p1", {{"p2", false}, {"i1", true}, {"p0", false}}},
  {"p2", {{"p3", false}, {"c2", true}}},
  {"c2", {{"i2", true}}},
  {"p3", {{"p4", false}}},
};

// c2 hangs on p2 and would be at depth 3, so without pageRequisites the limit of 2 drops it like a
// page.
TEST(CrawlFrontierTest, DepthLimitsPagesBreadthFirst) {
  FrontierLimits limits;
  limits.maxDepth = 2;
  CrawlFrontier frontier(limits);
  EXPECT_EQ(crawl(frontier, kChain, "p0"), (std::vector<std::string>{"p0@0", "p1@1", "i0@1", "p2@2", "i1@2"}));
}

// c2 and i2 pass the limit at depths 3 and 4, while p3, a page link that would also be at depth 3,
// does not.
TEST(CrawlFrontierTest, RequisitesPastTheLimitButNoPages) {
  FrontierLimits limits;
  limits.maxDepth = 2;
  limits.pageRequisites = true;
  CrawlFrontier frontier(limits);
  EXPECT_EQ(crawl(frontier, kChain, "p0"),
            (std::vector<std::string>{"p0@0", "p1@1", "i0@1", "p2@2", "i1@2", "c2@3", "i2@4"}));
}

TEST(CrawlFrontierTest, RequisitesOfASinglePage) {
  FrontierLimits limits;
  limits.maxDepth = 0;
  limits.pageRequisites = true;
  CrawlFrontier frontier(limits);
  EXPECT_EQ(crawl(frontier, kChain, "p1"), (std::vector<std::string>{"p1@0", "i1@1"}));
}

TEST(CrawlFrontierTest, CycleEndsByTheVisitedSet) {
  FrontierLimits limits;
  limits.maxDepth = kUnlimitedDepth;
  CrawlFrontier frontier(limits);
  const Site cycle = {{"a", {{"b", false}}}, {"b", {{"c", false}, {"a", false}}}, {"c", {{"a", false}, {"b", false}}}};
  EXPECT_EQ(crawl(frontier, cycle, "a"), (std::vector<std::string>{"a@0", "b@1", "c@2"}));
}

// The start counts toward the cap: 1 + 4 * 10 = 41 after four pages, so the fifth gets 9 of its 10
// links in. What was accepted is still fetched.
TEST(CrawlFrontierTest, EndlessSiteEndsByTheUrlCap) {
  FrontierLimits limits;
  limits.maxDepth = kUnlimitedDepth;
  limits.maxUrls = 50;
  CrawlFrontier frontier(limits);
  (void)frontier.addStart("page0");
  int fetched = 0;
  while (auto item = frontier.next()) {
    ++fetched;
    for (int i = 0; i < 10; ++i) (void)frontier.addLink(*item, item->url + "/" + std::to_string(i), false, true);
    // Turns a cap that fails to hold into a test failure instead of a loop without end.
    ASSERT_LT(fetched, 1000);
  }
  EXPECT_EQ(fetched, 50);
  // The queue is empty by now, yet the answer is Full: the cap counts URLs ever accepted, not
  // those still waiting.
  EXPECT_EQ(frontier.addLink({}, "one-more", false, true), AddResult::Full);
}

// A server that makes up long links: the texts the frontier holds stay within their
// budget, the queue within its cap, and a link past the length cap is not taken.
struct BoundCase {
  const char* name;
  std::size_t linkBytes;
  std::size_t maxKnownBytes;
  std::size_t maxQueued;
  AddResult refusal;
};

class EachBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(EachBound, AnEndlessSiteOfLongLinksStaysWithinTheBounds) {
  const BoundCase& c = GetParam();
  FrontierLimits limits;
  limits.maxDepth = kUnlimitedDepth;
  limits.maxKnownBytes = c.maxKnownBytes;
  limits.maxQueued = c.maxQueued;
  limits.maxLinkBytes = 4096;
  limits.maxUrls = 20000;
  CrawlFrontier frontier(limits);
  ASSERT_EQ(frontier.addStart("start"), AddResult::Queued);
  AddResult refused = AddResult::Queued;
  int fetched = 0;
  while (auto item = frontier.next()) {
    ASSERT_LE(++fetched, 20000);
    for (int i = 0; i < 80; ++i) {
      const std::string tail = std::to_string(fetched) + "-" + std::to_string(i);
      const AddResult added = frontier.addLink(*item, tail + std::string(c.linkBytes - tail.size(), 'x'), false, true);
      if (added != AddResult::Queued) refused = added;
      EXPECT_LE(frontier.knownBytes(), c.maxKnownBytes);
      EXPECT_LE(frontier.pending(), c.maxQueued);
    }
  }
  EXPECT_EQ(refused, c.refusal);
}

INSTANTIATE_TEST_SUITE_P(Cases, EachBound,
                         ::testing::Values(BoundCase{"bytesOfLongLinks", 3000, 4 << 20, 50000, AddResult::Full},
                                           BoundCase{"queueOfShortLinks", 40, 64 << 20, 500, AddResult::Full},
                                           BoundCase{"linkTooLong", 5000, 64 << 20, 50000, AddResult::TooLong}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CrawlFrontierTest, TheUserStartsAreNotHeldToTheLinkLength) {
  FrontierLimits limits;
  limits.maxLinkBytes = 10;
  CrawlFrontier frontier(limits);
  EXPECT_EQ(frontier.addStart(std::string(100, 's')), AddResult::Queued);
  const CrawlItem page = *frontier.next();
  EXPECT_EQ(frontier.addLink(page, std::string(11, 'l'), false, true), AddResult::TooLong);
  EXPECT_EQ(frontier.addRedirect(page, std::string(11, 'r')), AddResult::TooLong);
  EXPECT_EQ(frontier.addLink(page, std::string(10, 'l'), false, true), AddResult::Queued);
}

// At 100 bytes a file the total is 200 after a, still under 250, so b is fetched and takes it to
// 300. c and d then stay pending.
TEST(CrawlFrontierTest, QuotaStopsBeforeTheNextFile) {
  FrontierLimits limits;
  limits.maxDepth = kUnlimitedDepth;
  limits.quota = 250;
  CrawlFrontier frontier(limits);
  const Site wide = {{"s", {{"a", false}, {"b", false}, {"c", false}, {"d", false}}}};
  EXPECT_EQ(crawl(frontier, wide, "s", 100), (std::vector<std::string>{"s@0", "a@1", "b@1"}));
  EXPECT_TRUE(frontier.quotaExceeded());
  EXPECT_EQ(frontier.totalBytes(), 300);
  EXPECT_EQ(frontier.fileCount(), 3);
  EXPECT_EQ(frontier.pending(), 2u);
}

}  // namespace
}  // namespace pullvex::recursive
