// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/link_rules.h"

#include <gtest/gtest.h>

namespace pullvex::recursive {
namespace {

// Runs a table of links through judgeLink to see which ones a crawl may follow and for what reason
// the others are refused, then checks the filters on file names and the helpers that split URLs
// and lists. A row holds the rules, the link as written in the page, its absolute target and the
// expected verdict. Both forms of the link are needed, because relativeOnly looks at the spelling
// while host, scheme and directory rules look at the target. The parameterized test measures each
// row against one fixed start page.
struct RuleCase {
  const char* name;
  FollowRules rules;
  const char* written;
  const char* target;
  Verdict expected;
};

// Starts from default rules and lets the callback change what the row is about. The parameter is a
// plain function pointer, so the lambdas in the table cannot capture anything.
FollowRules with(void (*change)(FollowRules&)) {
  FollowRules rules;
  change(rules);
  return rules;
}

class JudgeLinkTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(JudgeLinkTest, Verdict) {
  const RuleCase& c = GetParam();
  // The start directory is /docs/guide. For noParent, sub/a.html lies below it, ../a.html above
  // it, and /docs/guidebook/a.html beside it: the shared leading text must not count, since
  // directories are compared piece by piece.
  const auto start = parseCrawlUrl("http://www.example.org/docs/guide/index.html");
  const auto target = parseCrawlUrl(c.target);
  // Both URLs are dereferenced in the next step, so a row with a URL that does not parse has to
  // stop here.
  ASSERT_TRUE(start && target);
  EXPECT_EQ(judgeLink(c.written, *target, *start, c.rules), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
  Rules, JudgeLinkTest,
  ::testing::Values(
    RuleCase{"SameHost", {}, "a.html", "http://www.example.org/docs/guide/a.html", Verdict::Follow},
    RuleCase{"OtherHostWithoutSpan", {}, "http://cdn.example.org/x", "http://cdn.example.org/x", Verdict::OtherHost},
    RuleCase{"OtherHostWithSpan", with([](FollowRules& r) { r.spanHosts = true; }), "http://cdn.example.org/x",
             "http://cdn.example.org/x", Verdict::Follow},
    RuleCase{"SpanInsideDomains", with([](FollowRules& r) {
               r.spanHosts = true;
               // cdn.example.org is a subdomain of the listed domain and therefore allowed.
               r.domains = {"example.org"};
             }),
             "http://cdn.example.org/x", "http://cdn.example.org/x", Verdict::Follow},
    RuleCase{"SpanOutsideDomains", with([](FollowRules& r) {
               r.spanHosts = true;
               // badexample.org ends with the same letters as example.org, but the match has to
               // begin at a dot or at the start of the name.
               r.domains = {"example.org"};
             }),
             "http://badexample.org/x", "http://badexample.org/x", Verdict::OtherHost},
    RuleCase{"ExcludedDomain", with([](FollowRules& r) {
               r.spanHosts = true;
               r.excludeDomains = {"ads.example.org"};
             }),
             "http://ads.example.org/x", "http://ads.example.org/x", Verdict::OtherHost},
    RuleCase{"FtpWithoutFollowFtp", {}, "ftp://www.example.org/f", "ftp://www.example.org/f", Verdict::WrongScheme},
    RuleCase{"FtpWithFollowFtp", with([](FollowRules& r) { r.followFtp = true; }), "ftp://www.example.org/f",
             "ftp://www.example.org/f", Verdict::Follow},
    RuleCase{"RelativeOnlyTakesRelative", with([](FollowRules& r) { r.relativeOnly = true; }), "../x.html",
             "http://www.example.org/docs/x.html", Verdict::Follow},
    RuleCase{"RelativeOnlyRefusesRoot", with([](FollowRules& r) { r.relativeOnly = true; }), "/docs/x.html",
             "http://www.example.org/docs/x.html", Verdict::NotRelative},
    RuleCase{"RelativeOnlyRefusesAbsolute", with([](FollowRules& r) { r.relativeOnly = true; }),
             "http://www.example.org/docs/x.html", "http://www.example.org/docs/x.html", Verdict::NotRelative},
    RuleCase{"NoParentBelow", with([](FollowRules& r) { r.noParent = true; }), "sub/a.html",
             "http://www.example.org/docs/guide/sub/a.html", Verdict::Follow},
    RuleCase{"NoParentAbove", with([](FollowRules& r) { r.noParent = true; }), "../a.html",
             "http://www.example.org/docs/a.html", Verdict::Parent},
    RuleCase{"NoParentSibling", with([](FollowRules& r) { r.noParent = true; }), "/docs/guidebook/a.html",
             "http://www.example.org/docs/guidebook/a.html", Verdict::Parent},
    RuleCase{"IncludeDirectory", with([](FollowRules& r) { r.includeDirectories = {"/docs"}; }), "/docs/a/b.html",
             "http://www.example.org/docs/a/b.html", Verdict::Follow},
    RuleCase{"IncludeIsPerPiece", with([](FollowRules& r) { r.includeDirectories = {"/docs"}; }), "/docsextra/b.html",
             "http://www.example.org/docsextra/b.html", Verdict::ExcludedDirectory},
    RuleCase{"IncludeWildcard", with([](FollowRules& r) { r.includeDirectories = {"/d*/gu?de"}; }), "x.html",
             "http://www.example.org/docs/guide/x.html", Verdict::Follow},
    RuleCase{"ExcludeDirectory", with([](FollowRules& r) { r.excludeDirectories = {"docs/guide/private"}; }),
             "private/x.html", "http://www.example.org/docs/guide/private/x.html", Verdict::ExcludedDirectory},
    RuleCase{"ExcludeEncodedDirectory", with([](FollowRules& r) { r.excludeDirectories = {"/docs/my dir"}; }),
             "/docs/my%20dir/x", "http://www.example.org/docs/my%20dir/x", Verdict::ExcludedDirectory}),
  [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(NameRulesTest, SuffixesAndPatterns) {
  FollowRules rules;
  rules.accept = commaList("gif, jpg,*.PNG,pic-??.*");
  EXPECT_TRUE(nameAccepted("a.gif", rules));
  EXPECT_TRUE(nameAccepted("agif", rules));  // a suffix, not an extension
  EXPECT_TRUE(nameAccepted("b.PNG", rules));
  EXPECT_FALSE(nameAccepted("b.png", rules));
  EXPECT_TRUE(nameAccepted("pic-01.tif", rules));
  EXPECT_FALSE(nameAccepted("pic-001.tif", rules));
  EXPECT_FALSE(nameAccepted("page.html", rules));
  EXPECT_TRUE(nameAccepted("", rules));  // a directory index

  // Clears the accept list. With it still in place a.tar would be refused for matching no entry,
  // and the reject list would not be tested alone.
  rules = {};
  rules.reject = commaList("*.[ez]ip,iso");
  EXPECT_FALSE(nameAccepted("a.zip", rules));
  EXPECT_FALSE(nameAccepted("a.eip", rules));
  EXPECT_FALSE(nameAccepted("big.iso", rules));
  EXPECT_TRUE(nameAccepted("a.tar", rules));
}

TEST(NameRulesTest, PageNamesAndPieces) {
  // An empty name stands for a directory's index and so counts as a page.
  EXPECT_TRUE(looksLikeHtml(""));
  EXPECT_TRUE(looksLikeHtml("index.HTM"));
  EXPECT_TRUE(looksLikeHtml("list.php"));
  EXPECT_FALSE(looksLikeHtml("photo.jpg"));
  EXPECT_FALSE(looksLikeHtml("README"));
  // The path is split at its real slashes before escapes are decoded. That way %2F stays within
  // the last piece, giving the name "my/file.txt" in the directory "/a b/c", and the query belongs
  // to neither.
  const auto url = parseCrawlUrl("http://h/a%20b/c/my%2Ffile.txt?q");
  EXPECT_EQ(fileNameOf(*url), "my/file.txt");
  EXPECT_EQ(directoryOf(*url), "/a b/c");
  EXPECT_EQ(directoryOf(*parseCrawlUrl("http://h/x")), "");
  // Items are trimmed and empty ones dropped.
  EXPECT_EQ(commaList(" a ,, b,"), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace pullvex::recursive
