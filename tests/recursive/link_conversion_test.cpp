// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/link_conversion.h"

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace pullvex::recursive {
namespace {

namespace fs = std::filesystem;

// Stands in for the crawl's record of what was saved where. A URL without an entry gives nullopt,
// which tells the conversion that the target has no local file. The map is captured by value
// because callers may pass a temporary, as the base href case does, and the returned function
// outlives it.
LocalFileLookup lookupIn(const std::map<std::string, fs::path>& saved) {
  return [saved](const std::string& url) -> std::optional<fs::path> {
    const auto at = saved.find(url);
    if (at == saved.end()) return std::nullopt;
    return at->second;
  };
}

TEST(LinkConversionTest, SavedBecomeRelativeOthersAbsoluteRestUntouched) {
  const std::string page =
    "<html><head><link rel=stylesheet href='css/s.css'>\n"
    "<style>body{background:url(img/bg.png)}</style></head>\n"
    "<body><a href=\"b.html#sec\">B</a> <a  href=other.html>O</a>\n"
    "<img SRC=\"/img/x.png\" alt=\"&amp; kept\"> <a href=\"http://h:8080/d/q?a=1&amp;b=2\">Q</a>\n"
    "<div style=\"background:url(img/st.png)\">s</div><a href=\"mailto:x@y\">m</a></body></html>\n";
  // The links carry byte ranges into this very string, so the conversion must be given the same
  // page text that was scanned.
  const PageLinks links = extractHtmlLinks(page, "http://h:8080/d/a.html");
  // The page lies in save/h:8080/d, so the image saved under save/h:8080/img is reached as
  // ../img/x.png. The "?" in the saved name q?a=1&b=2 becomes %3F, or a browser would take the
  // rest for a query, and "&" goes back to "&amp;" inside the attribute. other.html has no entry
  // and gets its full URL, in quotes though it had none.
  const std::map<std::string, fs::path> saved = {
    {"http://h:8080/d/css/s.css", "save/h:8080/d/css/s.css"},
    {"http://h:8080/d/img/bg.png", "save/h:8080/d/img/bg.png"},
    {"http://h:8080/d/b.html", "save/h:8080/d/b.html"},
    {"http://h:8080/img/x.png", "save/h:8080/img/x.png"},
    {"http://h:8080/d/q?a=1&b=2", "save/h:8080/d/q?a=1&b=2"},
    {"http://h:8080/d/img/st.png", "save/h:8080/d/img/st.png"},
  };
  const ConvertedPage converted = convertPageLinks(page, links, "save/h:8080/d/a.html", lookupIn(saved));
  EXPECT_EQ(converted.text,
            "<html><head><link rel=stylesheet href='css/s.css'>\n"
            "<style>body{background:url(img/bg.png)}</style></head>\n"
            "<body><a href=\"b.html#sec\">B</a> <a  href=\"http://h:8080/d/other.html\">O</a>\n"
            "<img SRC=\"../img/x.png\" alt=\"&amp; kept\"> <a href=\"q%3Fa=1&amp;b=2\">Q</a>\n"
            "<div style=\"background:url(img/st.png)\">s</div><a href=\"mailto:x@y\">m</a></body></html>\n");
  EXPECT_EQ(converted.changedLinks, 3);  // other.html, x.png, q: the rest already fit
}

TEST(LinkConversionTest, BaseHrefBecomesThePageItself) {
  const std::string page = "<head><base href=\"http://h/site/\"></head><a href=\"x.html\">x</a><a href=y.html>y</a>";
  const PageLinks links = extractHtmlLinks(page, "http://h/other/p.html");
  const ConvertedPage converted =
    convertPageLinks(page, links, "save/h/other/p.html", lookupIn({{"http://h/site/x.html", "save/h/site/x.html"}}));
  EXPECT_EQ(converted.text, "<head><base href=\"p.html\"></head><a href=\"../site/x.html\">x</a>"
                            "<a href=\"http://h/site/y.html\">y</a>");
}

TEST(LinkConversionTest, CssSheetAndAnotherHostDirectory) {
  const std::string css = "a{background:url(\"../img/a.png\")} @import 'http://cdn/x.css';";
  const PageLinks links = extractCssFileLinks(css, "http://h/css/s.css");
  const std::map<std::string, fs::path> saved = {{"http://h/img/a.png", "save/h/img/a.png"},
                                                 {"http://cdn/x.css", "save/cdn/x.css"}};
  // From save/h/css the other host's directory is two levels up, which gives ../../cdn/x.css. The
  // import keeps its single quotes.
  const ConvertedPage converted = convertPageLinks(css, links, "save/h/css/s.css", lookupIn(saved));
  EXPECT_EQ(converted.text, "a{background:url(\"../img/a.png\")} @import '../../cdn/x.css';");
  // The colon is written as %3A and a literal percent sign as %25, so that the file name is not
  // read as a scheme or an escape.
  EXPECT_EQ(relativeReference("save/h/a b/p.html", "save/h:81/c%d.png"), "../../h%3A81/c%25d.png");
}

TEST(LinkConversionTest, ReplaceKeepsTheOriginalWhenAsked) {
  test::TempDir dir("pullvex-convert");
  const fs::path file = dir.path() / "page.html";
  std::ofstream(file) << "old";
  std::string error;
  ASSERT_TRUE(replaceSavedPage(file, "new", dir.path() / "page.html.orig", error)) << error;
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(read(file), "new");
  EXPECT_EQ(read(dir.path() / "page.html.orig"), "old");
  // An empty backup path asks for no backup, and the copy made by the first call must still hold
  // "old" afterwards.
  ASSERT_TRUE(replaceSavedPage(file, "newer", {}, error)) << error;
  EXPECT_EQ(read(file), "newer");
  EXPECT_EQ(read(dir.path() / "page.html.orig"), "old");
  // The temporary file beside the page must be gone once the replacement has succeeded.
  EXPECT_FALSE(fs::exists(dir.path() / "page.html.pullvex-tmp"));
}

}  // namespace
}  // namespace pullvex::recursive
