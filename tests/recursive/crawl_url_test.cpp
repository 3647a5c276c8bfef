// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/crawl_url.h"

#include <vector>

#include <gtest/gtest.h>

namespace pullvex::recursive {
namespace {

struct ResolveCase {
  const char* base;
  const char* link;
  const char* expected;  // "" when the link is not crawlable
  const char* fragment;
};

class ResolveLinkTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveLinkTest, ResolvesToOneNormalForm) {
  const ResolveCase& c = GetParam();
  std::string fragment;
  EXPECT_EQ(resolveLink(c.base, c.link, &fragment), c.expected) << c.link;
  EXPECT_EQ(fragment, c.fragment) << c.link;
}

INSTANTIATE_TEST_SUITE_P(
  Links, ResolveLinkTest,
  ::testing::Values(ResolveCase{"http://h/a/b.html", "c.html", "http://h/a/c.html", ""},
                    ResolveCase{"http://h/a/b.html", "../c.html#top", "http://h/c.html", "top"},
                    ResolveCase{"http://h/a/b.html", "/x/../y/./z", "http://h/y/z", ""},
                    ResolveCase{"http://h/a/", "%2e%2e/%2E%2e/etc/passwd", "http://h/etc/passwd", ""},
                    ResolveCase{"http://h/a/", "%7Euser/%41", "http://h/a/~user/A", ""},
                    ResolveCase{"http://h/a/", "sl%2fash", "http://h/a/sl%2Fash", ""},
                    ResolveCase{"http://h/a/", "  my file.html\n", "http://h/a/my%20file.html", ""},
                    ResolveCase{"http://H.Example.ORG:80/", "x", "http://h.example.org/x", ""},
                    ResolveCase{"http://h:8080/", "//other:81/p", "http://other:81/p", ""},
                    ResolveCase{"http://h/", "HTTPS://S/q?a=1&b=%7e", "https://s/q?a=1&b=~", ""},
                    ResolveCase{"http://h/", "ftp://f/pub/", "ftp://f/pub/", ""},
                    ResolveCase{"http://h/", "mailto:a@b", "", ""},
                    ResolveCase{"http://h/", "javascript:alert(1)", "", ""},
                    ResolveCase{"http://h/", "data:text/plain,x", "", ""},
                    ResolveCase{"http://h/p.html", "#only", "http://h/p.html", "only"}));

// Resolutions are shared between the pages of one folder: in this order each link must
// still resolve against its own page, wherever the same text was resolved before.
TEST(CrawlUrlTest, PagesOfOneFolderShareOnlyWhatTheirFolderDecides) {
  const std::vector<ResolveCase> sequence{
    {"http://h/a/b.html", "c.html#f1", "http://h/a/c.html", "f1"},
    {"http://h/a/e.html", "c.html#f1", "http://h/a/c.html", "f1"},
    {"http://h/a/b.html?x=/y/z", "c.html", "http://h/a/c.html", ""},
    {"http://h/a/y/b.html", "c.html", "http://h/a/y/c.html", ""},
    {"http://h/a/b.html?q=1", "?r=2", "http://h/a/b.html?r=2", ""},
    {"http://h/a/d.html", "?r=2", "http://h/a/d.html?r=2", ""},
    {"http://h/a/b/", "../c", "http://h/a/c", ""},
    {"http://h/x/b/", "../c", "http://h/x/c", ""},
    {"http://h/a/", "//o/p", "http://o/p", ""},
    {"https://h/a/", "//o/p", "https://o/p", ""},
    {"http://h:81/a/", "c", "http://h:81/a/c", ""},
    {"http://h/a/", "c", "http://h/a/c", ""},
    {"http://h/a/p.html", "#top", "http://h/a/p.html", "top"},
    {"http://h/a/q.html", "#top", "http://h/a/q.html", "top"},
  };
  for (const ResolveCase& c : sequence) {
    std::string fragment;
    EXPECT_EQ(resolveLink(c.base, c.link, &fragment), c.expected) << c.base << " " << c.link;
    EXPECT_EQ(fragment, c.fragment) << c.base << " " << c.link;
  }
}

TEST(CrawlUrlTest, ParsesPartsWithDefaultPorts) {
  const auto url = parseCrawlUrl("ftp://me:p%40ss@Files.Example:2121/pub/a%20b?x");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "ftp");
  EXPECT_EQ(url->user, "me");
  EXPECT_EQ(url->password, "p@ss");
  EXPECT_EQ(url->host, "files.example");
  EXPECT_EQ(url->port, 2121);
  EXPECT_EQ(url->path, "/pub/a%20b");
  EXPECT_EQ(url->query, "x");
  EXPECT_EQ(parseCrawlUrl("https://h")->port, 443);
  EXPECT_EQ(parseCrawlUrl("https://h")->path, "/");
  EXPECT_FALSE(parseCrawlUrl("file:///etc/passwd"));
  EXPECT_FALSE(parseCrawlUrl("not a url"));
}

// Two spellings share a key exactly when every server takes them for one resource.
TEST(CrawlUrlTest, SpellingsOfOneResourceShareAKey) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  for (const Case& c :
       {Case{"http://h/a%2Cb.html", "http://h/a,b.html", true},
        Case{"http://h/p%28x%29%3b%40", "http://h/p(x);@", true},
        Case{"http://h/q?k=a%2cb%2F%3F", "http://h/q?k=a,b/?", true},
        Case{"http://h:81/%5Bz%5D", "http://h:81/[z]", true}, Case{"http://u%40v@h/a", "http://u@v@h/a", false},
        Case{"http://h/s%2Fl", "http://h/s/l", false}, Case{"http://h/q%3Fz", "http://h/q?z", false},
        Case{"http://h/h%23z", "http://h/h#z", false}, Case{"http://h/p%25", "http://h/p%", false},
        Case{"http://h/q?a%26b%3Dc", "http://h/q?a&b=c", false},
        Case{"http://h/q?a%2Bb%3Bc", "http://h/q?a+b;c", false}}) {
    EXPECT_EQ(sameResourceKey(c.a) == sameResourceKey(c.b), c.same) << c.a << " " << c.b;
  }
  EXPECT_EQ(sameResourceKey("http://h/a%2cb%2f"), "http://h/a,b%2F");
}

TEST(CrawlUrlTest, EscapesCompareInOneSpelling) {
  EXPECT_EQ(normalizeEscapes("%7e%2f%41%3a"), "~%2FA%3A");
  EXPECT_EQ(percentDecode("a%2Fb%zz%4"), "a/b%zz%4");
  EXPECT_TRUE(hasScheme("Http://x"));
  EXPECT_TRUE(hasScheme("mailto:x"));
  EXPECT_FALSE(hasScheme("a/b:c"));
  EXPECT_FALSE(hasScheme("/x:y"));
}

}  // namespace
}  // namespace pullvex::recursive
