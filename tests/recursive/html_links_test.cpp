// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/html_links.h"

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "recursive/recursive_test_data.h"
#include "worker/recursive/css_links.h"

namespace pullvex::recursive {
namespace {

using Found = std::tuple<std::string, std::string, bool, bool>;  // tag, url, requisite, expectHtml

// Turns the links into a set of tuples, so a comparison does not depend on the order in which they
// were found. Equal tuples collapse into one, so a link that comes out twice goes unnoticed here.
// Fragment, written text, form and byte range are left out of the tuple; the cases that care about
// them look at the links directly.
std::set<Found> foundSet(const PageLinks& links) {
  std::set<Found> out;
  for (const HtmlLink& link : links.links) out.emplace(link.tag, link.url, link.requisite, link.expectHtml);
  return out;
}

constexpr const char* kSite = "http://example.org/site/";

TEST(HtmlLinksTest, EveryTagKindAgainstTheBaseHref) {
  const std::string page = test::readTestData("every_tag.html");
  // The page is said to come from served.example, yet the links are expected under kSite: the base
  // given inside the page wins over the URL it was fetched from.
  const PageLinks links = extractHtmlLinks(page, "http://served.example/dir/every_tag.html");
  EXPECT_EQ(links.base, kSite);
  const std::string s = kSite;
  // Each row is tag, resolved URL, requisite and expectHtml. The iframe is the one row with both
  // flags set, being part of the page and a page itself. The mailto: and javascript: links share
  // one row, because their tuples are equal.
  const std::set<Found> expected = {
    {"link", s + "css/main.css", true, false},
    {"link", "http://example.org/favicon.ico", true, false},
    {"link", s + "page2.html", false, true},
    {"meta", s + "refreshed.html", false, true},
    {"style", s + "css/imported.css", true, false},
    {"style", s + "img/bg.png", true, false},
    {"script", s + "js/app.js", true, false},
    {"body", s + "img/body.gif", true, false},
    {"a", s + "page1.html", false, true},
    {"a", s + "sub/page3.html?x=1&y=2", false, true},
    {"a", "", false, true},  // mailto: and javascript: resolve to nothing crawlable
    {"a", "http://other.example.net/away.html", false, true},
    {"a", "ftp://ftp.example.org/pub/file.tar.gz", false, true},
    {"area", s + "area.html", false, true},
    {"img", s + "img/photo.jpg", true, false},
    {"table", s + "img/table.png", true, false},
    {"td", s + "img/cell.png", true, false},
    {"input", s + "img/button.png", true, false},
    {"object", s + "media/movie.swf", true, false},
    {"embed", s + "media/sound.mid", true, false},
    {"iframe", s + "frame.html", true, true},
    {"video", s + "media/clip.webm", true, false},
    {"video", s + "img/poster.jpg", true, false},
    {"style", s + "img/styled.png", true, false},
  };
  EXPECT_EQ(foundSet(links), expected);
  for (const HtmlLink& link : links.links) {
    // The URL in the table above has no "#part", so the fragment has to be kept in its own field.
    if (link.tag == "a" && link.url == s + "page1.html") {
      EXPECT_EQ(link.fragment, "part");
    }
  }
}

TEST(HtmlLinksTest, RangesPointAtTheValueBytes) {
  const std::string page = test::readTestData("every_tag.html");
  const PageLinks links = extractHtmlLinks(page, "");
  for (const HtmlLink& link : links.links) {
    // ValueForm::None marks a link whose bytes in the page cannot be replaced in place, so there
    // is no range to compare.
    if (link.form == ValueForm::None) continue;
    const std::string bytes = page.substr(static_cast<std::size_t>(link.offset), static_cast<std::size_t>(link.length));
    // The range of a whole attribute value takes in its quotes, so one byte is cut from either end
    // before comparing. Other forms cover just the URL. The written text has its references
    // decoded, which is why the one link with "&" must be compared with the "&amp;" that stands in
    // the page.
    if (link.form == ValueForm::HtmlAttribute)
      EXPECT_EQ(bytes.substr(1, bytes.size() - 2),
                link.written == "sub/page3.html?x=1&y=2" ? "sub/page3.html?x=1&amp;y=2" : link.written);
    else
      EXPECT_EQ(bytes, link.written);
  }
}

TEST(HtmlLinksTest, FollowAndIgnoreTagsChooseTheTags) {
  const std::string page = test::readTestData("every_tag.html");
  ExtractOptions follow;
  // The list is given with capitals and a blank after the comma, while the tags found are lower
  // case, so tagList has to bring the names into that form.
  follow.followTags = tagList("A, Area");
  std::set<std::string> tags;
  for (const HtmlLink& link : extractHtmlLinks(page, kSite, follow).links) tags.insert(link.tag);
  EXPECT_EQ(tags, (std::set<std::string>{"a", "area"}));

  ExtractOptions ignore;
  ignore.ignoreTags = tagList("img,style,a");
  tags.clear();
  for (const HtmlLink& link : extractHtmlLinks(page, kSite, ignore).links) tags.insert(link.tag);
  EXPECT_FALSE(tags.count("img") || tags.count("style") || tags.count("a"));
  EXPECT_TRUE(tags.count("area") && tags.count("script"));
}

TEST(HtmlLinksTest, InputFileWithoutBaseKeepsOnlyAbsoluteLinks) {
  const std::string page = "<a href='rel.html'>r</a><a href='http://h/abs.html'>a</a>";
  // With no page URL and no base element there is nothing to resolve "rel.html" against. The link
  // stays in the list with an empty URL instead of being dropped, so the second link is still at
  // index 1.
  const PageLinks links = extractHtmlLinks(page, "");
  ASSERT_EQ(links.links.size(), 2u);
  EXPECT_EQ(links.links[0].url, "");
  EXPECT_EQ(links.links[1].url, "http://h/abs.html");
  EXPECT_EQ(extractHtmlLinks(page, "http://b/x/").links[0].url, "http://b/x/rel.html");
}

TEST(HtmlLinksTest, MetaRobotsNofollow) {
  // Neither the case of the name and the directive nor its place in the comma list may matter.
  EXPECT_TRUE(extractHtmlLinks("<meta name=ROBOTS content='noindex, NOFOLLOW'>", kSite).noFollow);
  EXPECT_FALSE(extractHtmlLinks("<meta name=robots content='index'>", kSite).noFollow);
}

TEST(HtmlLinksTest, HugeAndDeepPagesStayBounded) {
  std::string deep;
  // A hundred thousand open elements would exhaust the stack of code that recursed once per level;
  // the link at the bottom must still be found.
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  deep += "<a href=deep.html>x</a>";
  const PageLinks deepLinks = extractHtmlLinks(deep, kSite);
  ASSERT_EQ(deepLinks.links.size(), 1u);

  std::string many;
  for (int i = 0; i < 5000; ++i) many += "<a href=p" + std::to_string(i) + ".html>x</a>";
  ExtractOptions small;
  // A link takes 21 bytes for one-digit numbers and 22 for two-digit ones, so 1000 bytes hold
  // about 45 of them. That is more than maxLinks, which makes the link limit the one that bounds
  // the count.
  small.maxPageBytes = 1000;
  small.maxLinks = 10;
  const PageLinks capped = extractHtmlLinks(many, kSite, small);
  EXPECT_TRUE(capped.truncated);
  EXPECT_LE(capped.links.size(), 10u);
}

TEST(HtmlLinksTest, SrcsetCandidatesAreRequisitesWithTheirOwnRanges) {
  // The candidates cover a comma with and without a blank after it, a missing descriptor, leading
  // blanks, a line break and parentheses in a name. The last image has "&amp;" in its URL.
  const std::string page =
    "<img srcset=\"a.png 1x, b.png 2x,c.png\"><picture><source srcset=' d.png,\ne(1).png 100w'></picture>"
    "<img srcset=\"f.png?x=1&amp;y=2 1x\">";
  const PageLinks links = extractHtmlLinks(page, kSite);
  std::vector<std::string> urls;
  for (const HtmlLink& link : links.links) {
    urls.push_back(link.url);
    EXPECT_TRUE(link.requisite && !link.expectHtml) << link.written;
    if (link.form == ValueForm::None) continue;
    // A srcset holds several URLs, so the range of a candidate covers its URL alone, without
    // quotes or descriptor. Replacing it leaves the rest of the attribute as it was.
    EXPECT_EQ(link.form, ValueForm::UrlInAttribute);
    EXPECT_EQ(page.substr(static_cast<std::size_t>(link.offset), static_cast<std::size_t>(link.length)), link.written);
  }
  const std::string s = kSite;
  EXPECT_EQ(urls, (std::vector<std::string>{s + "a.png", s + "b.png", s + "c.png", s + "d.png", s + "e(1).png",
                                            s + "f.png?x=1&y=2"}));
  EXPECT_EQ(links.links.back().form, ValueForm::None);  // a reference: the bytes differ from the value
}

TEST(HtmlLinksTest, CharsetDecidesWhatReferencesSpell) {
  struct Case {
    std::string page;
    std::string contentType;
    std::string written;
    std::string url;
  };
  const std::string s = kSite;
  // The character "é" is the two bytes C3 A9 in UTF-8 and the single byte E9 in ISO-8859-1 and
  // windows-1252, so the same reference leads to caf%C3%A9 or caf%E9. The fourth row shows the
  // Content-Type charset winning over the meta element. Literals are split after \xe7 because the
  // "a" that follows is a hexadecimal digit and would be read as part of the escape.
  const std::vector<Case> cases = {
    {"<a href='caf&eacute;.html'>", "", "caf\xc3\xa9.html", s + "caf%C3%A9.html"},
    {"<a href='caf&eacute;.html'>", "text/html; charset=ISO-8859-1", "caf\xe9.html", s + "caf%E9.html"},
    {"<meta charset=windows-1252><a href='caf&eacute;.html'>", "", "caf\xe9.html", s + "caf%E9.html"},
    {"<meta charset=utf-8><a href='caf&eacute;.html'>", "text/html;charset=iso-8859-1", "caf\xe9.html",
     s + "caf%E9.html"},
    // Bytes that are not valid UTF-8 (nor in the page's charset) stay as they are.
    {"<a href='fran\xe7"
     "ais.html'>",
     "",
     "fran\xe7"
     "ais.html",
     s + "fran%E7ais.html"},
    {"<meta charset=iso-8859-1><a href='fran\xe7"
     "ais.html'>",
     "",
     "fran\xe7"
     "ais.html",
     s + "fran%E7ais.html"},
    {"<a href='\xe2\x82\xac.html'>", "", "\xe2\x82\xac.html", s + "%E2%82%AC.html"},
  };
  for (const Case& c : cases) {
    const PageLinks links = extractHtmlLinks(c.page, kSite, {}, c.contentType);
    ASSERT_EQ(links.links.size(), 1u) << c.page;
    EXPECT_EQ(links.links[0].written, c.written) << c.page;
    EXPECT_EQ(links.links[0].url, c.url) << c.page;
  }
  // UTF-16 (byte order mark): links are read, but its bytes are not rewritten in place.
  std::string utf16 = "\xff\xfe";
  // After the little-endian byte order mark, an ASCII character is its own byte followed by a zero
  // byte.
  for (char c : std::string("<a href='x.html'>")) utf16 += std::string{c, '\0'};
  const PageLinks wide = extractHtmlLinks(utf16, kSite);
  ASSERT_EQ(wide.links.size(), 1u);
  EXPECT_EQ(wide.links[0].url, s + "x.html");
  EXPECT_EQ(wide.links[0].form, ValueForm::None);
}

// A long page is read in slices; links on either side of a cut, and markup inside a
// script or comment that spans one, come out as in one pass.
TEST(HtmlLinksTest, LongPagesLoseNoLinkAtTheCuts) {
  // The script is filled up to 400 KiB and the comment up to 800 KiB, both with text that looks
  // like links. Only the first link, the numbered ones and the last may be found, hence many + 2.
  std::string page = "<a href=first.html>f</a><script>";
  while (page.size() < 400 * 1024) page += "var s = '<a href=\"in-script.html\">';\n";
  page += "</script><!--";
  while (page.size() < 800 * 1024) page += "<a href=in-comment.html> ";
  page += "-->";
  const int many = 30000;
  for (int i = 0; i < many; ++i) page += "<p class=x><a href=\"p" + std::to_string(i) + ".html\">x</a></p>";
  page += "<a href=last.html>l</a>";
  const PageLinks links = extractHtmlLinks(page, kSite);
  ASSERT_EQ(links.links.size(), static_cast<std::size_t>(many + 2));
  EXPECT_EQ(links.links.front().written, "first.html");
  EXPECT_EQ(links.links.back().written, "last.html");
  for (int i = 0; i < many; ++i) {
    // Index 0 is first.html, so the numbered links start one further on.
    const HtmlLink& link = links.links[static_cast<std::size_t>(i) + 1];
    ASSERT_EQ(link.written, "p" + std::to_string(i) + ".html");
    // Checking offsets this far into the page shows that they count from its start and not from
    // the start of a slice. The quotes belong to the range.
    ASSERT_EQ(page.substr(static_cast<std::size_t>(link.offset), static_cast<std::size_t>(link.length)),
              "\"" + link.written + "\"");
  }
}

TEST(HtmlLinksTest, ACrawlTakesEachTargetOnce) {
  const std::string page = "<a href=x.html#a>1</a><a href=x.html#b>2</a><img src=x.html><a href=y.html>3</a>";
  ExtractOptions once;
  once.everyOccurrence = false;
  // Both spellings of x.html differ just in the fragment and count as one target. The image with
  // the same URL stays apart from the anchor, which gives 3 links; with each occurrence kept there
  // are 4.
  EXPECT_EQ(extractHtmlLinks(page, kSite, once).links.size(), 3u);
  EXPECT_EQ(extractHtmlLinks(page, kSite).links.size(), 4u);
}

// One thread's pages share the tokenizer's tree: a page that ends inside a script, a
// comment, a tag or another encoding leaves nothing for the next one.
TEST(HtmlLinksTest, EachPageStartsAfresh) {
  // The last entry is the big-endian UTF-16 mark and half a character pair; its length is spelled
  // out because it contains a zero byte.
  const std::vector<std::string> unfinished = {
    "<script>var a = '<a href=s.html>';", "<!-- <a href=c.html>",       "<a href='t.html", "<textarea><a href=x>",
    "<style>p { background: url(u.png)",  std::string("\xfe\xff\0<", 4)};
  for (const std::string& before : unfinished) {
    SCOPED_TRACE(before);
    (void)extractHtmlLinks(before, kSite);
    // An exact set is compared, so a link left over from the unfinished page would fail the case
    // as surely as a lost one.
    const PageLinks next = extractHtmlLinks("<p><a href=next.html>n</a><img src=i.png>", kSite);
    EXPECT_EQ(foundSet(next), (std::set<Found>{{"a", std::string(kSite) + "next.html", false, true},
                                               {"img", std::string(kSite) + "i.png", true, false}}));
  }
}

TEST(CssLinksTest, UrlAndImportButNotCommentsOrStrings) {
  const std::string css = test::readTestData("sheet.css");
  const PageLinks links = extractCssFileLinks(css, "http://h/css/sheet.css");
  std::vector<std::string> urls;
  for (const HtmlLink& link : links.links) urls.push_back(link.url);
  // A vector is compared here, so the order in the sheet counts as well as the URLs.
  EXPECT_EQ(urls, (std::vector<std::string>{"http://h/css/base.css", "http://h/css/print.css", "http://h/css/img/a.png",
                                            "http://h/css/img/b.png", "http://h/css/img/with(paren).png"}));
  for (const HtmlLink& link : links.links) {
    if (link.form == ValueForm::None) continue;
    EXPECT_EQ(css.substr(static_cast<std::size_t>(link.offset), static_cast<std::size_t>(link.length)), link.written);
  }
  EXPECT_EQ(links.links.back().form, ValueForm::None);  // escapes: the bytes differ from the value
}

TEST(CssLinksTest, UnterminatedInputEndsTheScan) {
  // Inputs that stop inside a url(), a string, a comment, an at-rule or an escape. How much of a
  // cut-off URL is reported is left open, so up to one link is accepted.
  for (const char* css : {"url(", "url(\"abc", "/* open", "@import", "a { b: url(  ", "\\"})
    EXPECT_LE(findCssLinks(css).size(), 1u) << css;
}

}  // namespace
}  // namespace pullvex::recursive
