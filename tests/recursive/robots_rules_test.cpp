// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/robots_rules.h"

#include <gtest/gtest.h>

#include "recursive/recursive_test_data.h"

namespace pullvex::recursive {
namespace {

// Each test parses a robots text for one agent name and then asks the resulting rules about single
// paths. The first two share one data file, so the same paths get opposite answers depending on
// which record the agent falls under. The last one covers default rules, an empty text, CRLF line
// ends and the size limit.
TEST(RobotsRulesTest, OwnRecordWinsOverTheStar) {
  const auto rules = RobotsRules::parse(test::readTestData("robots.txt"), "wget");
  EXPECT_FALSE(rules.allows("/cgi-bin/run"));
  EXPECT_FALSE(rules.allows("/secret~file"));    // escapes compare in one spelling
  EXPECT_TRUE(rules.allows("/private/x.html"));  // only the star record names it
  EXPECT_TRUE(rules.allows("/"));
}

TEST(RobotsRulesTest, StarRecordWithLongestMatch) {
  const auto rules = RobotsRules::parse(test::readTestData("robots.txt"), "somebot");
  EXPECT_FALSE(rules.allows("/private/x.html"));
  EXPECT_TRUE(rules.allows("/private/public.html"));
  EXPECT_FALSE(rules.allows("/tmpfile"));
  EXPECT_TRUE(rules.allows("/cgi-bin/run"));
  EXPECT_TRUE(rules.allows("/index.html"));
}

TEST(RobotsRulesTest, EmptyBrokenAndHugeFilesAllowOrCut) {
  EXPECT_TRUE(RobotsRules().allows("/x"));
  EXPECT_TRUE(RobotsRules::parse("", "wget").allows("/x"));
  EXPECT_TRUE(RobotsRules::parse("garbage\n\0\xff:::\nDisallow /x", "wget").allows("/x"));
  EXPECT_FALSE(RobotsRules::parse("User-agent: *\r\nDisallow: /\r\n", "wget").allows("/anything"));
  // The filler puts the Disallow line at byte 2003 (14 bytes, then 221 lines of 9), so a limit of
  // 1000 cuts it off.
  std::string huge = "User-agent: *\n";
  while (huge.size() < 2000) huge += "# filler\n";
  huge += "Disallow: /late\n";
  EXPECT_TRUE(RobotsRules::parse(huge, "wget", 1000).allows("/late"));
  EXPECT_FALSE(RobotsRules::parse(huge, "wget").allows("/late"));
}

}  // namespace
}  // namespace pullvex::recursive
