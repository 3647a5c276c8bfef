// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/crawl_run.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "worker/recursive/crawl_url.h"

namespace pullvex::recursive {
namespace {

namespace fs = std::filesystem;

// The type is handed on as the content type of the response; the body is written to disk byte for
// byte.
struct Resource {
  std::string type;
  std::string body;
};

// Serves an in-memory site and saves what it serves where the layout says, the way the
// worker's retrieval does; records every request.
class SiteFetcher final : public CrawlFetcher {
 public:
  // Keeps its own copy of the layout, so a test has to finish changing settings.layout before it
  // builds the fetcher.
  SiteFetcher(std::map<std::string, Resource> site, const LayoutOptions& layout)
      : m_site(std::move(site)), m_layout(layout) {}

  FetchOutcome fetch(const FetchRequest& request) override {
    // Recorded before the lookup, so requests that fail are in the list too.
    requests.push_back(request.url);
    FetchOutcome outcome;
    const auto found = m_site.find(request.url);
    const auto url = parseCrawlUrl(request.url);
    // An unknown URL returns the default outcome, with nothing written. The crawl counts this as a
    // failure, as gone.html shows in the depth test.
    if (found == m_site.end() || !url) return outcome;
    const bool html = found->second.type == "text/html";
    outcome.savedFile = request.file;
    // The saved name may differ from the requested one, so the crawl has to go by savedFile rather
    // than by the path it asked for.
    if (m_layout.htmlExtension && html && request.file.extension() != ".html") outcome.savedFile += ".html";
    fs::create_directories(outcome.savedFile.parent_path());
    // The temporary stream closes at the end of this statement, so the body is complete on disk
    // before the crawl opens the file to look for links.
    std::ofstream(outcome.savedFile, std::ios::binary) << found->second.body;
    outcome.status = FetchOutcome::Status::Saved;
    outcome.contentType = found->second.type;
    outcome.bytes = static_cast<std::int64_t>(found->second.body.size());
    return outcome;
  }

  std::vector<std::string> requests;

 private:
  std::map<std::string, Resource> m_site;
  LayoutOptions m_layout;
};

// Flattens a report to its enumerator's number, a space and the text. A report without text
// therefore ends in a space, as in "274 ", and the expected lines below depend on the numeric
// values of CrawlReport.
class RecordingReporter final : public CrawlReporter {
 public:
  void report(CrawlReport kind, std::string_view text) override {
    lines.push_back(std::to_string(static_cast<int>(kind)) + " " + std::string(text));
  }
  std::vector<std::string> lines;
};

// Returns paths relative to the root with forward slashes on any platform. Directories are left
// out, so empty ones go unnoticed, but the root itself must exist or the iterator throws.
std::set<std::string> filesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).generic_string());
  return files;
}

// Binary mode keeps line ends as they are on disk. A file that can't be opened reads as an empty
// string.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Keys must match the requested URL exactly. a.html and deep/b.html link to each other, bg.png is
// reachable only through s.css, and gone.html is linked but has no entry, so fetching it fails.
const std::map<std::string, Resource> kSite = {
  {"http://h/robots.txt", {"text/plain", "User-agent: *\nDisallow: /private/\n"}},
  {"http://h/",
   {"text/html", "<link rel=stylesheet href=s.css><a href=a.html>a</a> <a href=private/p.html>p</a>"
                 "<a href=http://other/x.html>x</a><img src=i.png><a href='gone.html'>g</a>"}},
  {"http://h/s.css", {"text/css", "body{background:url(bg.png)}"}},
  {"http://h/bg.png", {"image/png", "BG"}},
  {"http://h/i.png", {"image/png", "PNG"}},
  {"http://h/a.html", {"text/html", "<a href=deep/b.html>b</a><img src=a.jpg>"}},
  {"http://h/a.jpg", {"image/jpeg", "JPG"}},
  {"http://h/deep/b.html", {"text/html", "<a href=../a.html>back</a><img src=b.jpg>"}},
  {"http://h/deep/b.jpg", {"image/jpeg", "BJPG"}},
  {"http://h/private/p.html", {"text/html", "secret"}},
  {"http://other/x.html", {"text/html", "other"}},
};

struct CrawlFixture : ::testing::Test {
  test::TempDir dir{"pullvex-crawl"};
  CrawlSettings settings;
  RecordingReporter reporter;
  // Runs before the test body, so fetchers built there already see the save directory.
  void SetUp() override { settings.layout.saveDirectory = dir.path() / "save"; }
  fs::path save() const { return dir.path() / "save"; }
  // The reporter belongs to the fixture, so its lines add up when a test crawls more than once.
  CrawlTotals crawl(std::vector<std::string> starts, SiteFetcher& fetcher) {
    return runCrawl(starts, settings, fetcher, reporter);
  }
};

// At depth 1 only what the start page links to is in reach: bg.png and a.jpg are one step further.
// The page on the other host and the one under /private/ are in reach but refused.
TEST_F(CrawlFixture, DepthRobotsAndHostsDecideTheFiles) {
  settings.limits.maxDepth = 1;
  SiteFetcher fetcher(kSite, settings.layout);
  const CrawlTotals totals = crawl({"http://h/"}, fetcher);
  EXPECT_EQ(filesUnder(save()),
            (std::set<std::string>{"h/index.html", "h/robots.txt", "h/s.css", "h/a.html", "h/i.png"}));
  // robots.txt is one of the five; gone.html counts as a failure only.
  EXPECT_EQ(totals.files, 5);
  EXPECT_EQ(totals.failures, 1);  // gone.html
  EXPECT_EQ(std::count(reporter.lines.begin(), reporter.lines.end(), "274 "), 1);
  // What robots.txt keeps out is said, once, without the pieces of a login.
  const auto forbidden = std::find(reporter.lines.begin(), reporter.lines.end(), "275 http://h:80/private/p.html");
  // Has to be an ASSERT, since the lines below dereference the iterator.
  ASSERT_NE(forbidden, reporter.lines.end());
  EXPECT_EQ(*std::next(forbidden), "276  robots.txt forbids it, not following");
  EXPECT_EQ(std::count(reporter.lines.begin(), reporter.lines.end(), *forbidden), 1);
}

// bg.png, from the stylesheet, and a.jpg, from a.html, are requisites at depth 2 and come along.
// deep/b.html is at depth 2 as well, but it is a page and stays out.
TEST_F(CrawlFixture, RequisitesPastTheDepthWithP) {
  settings.limits.maxDepth = 1;
  settings.limits.pageRequisites = true;
  SiteFetcher fetcher(kSite, settings.layout);
  (void)crawl({"http://h/"}, fetcher);
  EXPECT_EQ(filesUnder(save()), (std::set<std::string>{"h/index.html", "h/robots.txt", "h/s.css", "h/bg.png",
                                                       "h/a.html", "h/i.png", "h/a.jpg"}));
}

// With robots off, robots.txt is not even fetched and the private page is saved; spanning hosts
// adds other/x.html.
TEST_F(CrawlFixture, UnlimitedDepthEndsAtTheCycle) {
  settings.limits.maxDepth = kUnlimitedDepth;
  settings.rules.spanHosts = true;
  settings.robots = false;
  SiteFetcher fetcher(kSite, settings.layout);
  (void)crawl({"http://h/"}, fetcher);
  EXPECT_EQ(filesUnder(save()),
            (std::set<std::string>{"h/index.html", "h/s.css", "h/bg.png", "h/a.html", "h/i.png", "h/a.jpg",
                                   "h/deep/b.html", "h/deep/b.jpg", "h/private/p.html", "other/x.html"}));
  // No URL may be asked for twice, whether it is the link back from deep/b.html to a.html or the
  // failing gone.html.
  std::set<std::string> unique(fetcher.requests.begin(), fetcher.requests.end());
  EXPECT_EQ(unique.size(), fetcher.requests.size());
}

// Compares the request lists as vectors, so with three parser threads the crawl must ask for the
// same URLs in the same sequence, failed requests included.
TEST_F(CrawlFixture, ParserThreadsFetchInTheSameOrder) {
  settings.limits.maxDepth = kUnlimitedDepth;
  settings.rules.spanHosts = true;
  SiteFetcher inline_(kSite, settings.layout);
  (void)crawl({"http://h/"}, inline_);
  // Gives the second run an empty directory, so files of the first can't influence it.
  fs::remove_all(save());
  settings.parserThreads = 3;
  SiteFetcher threaded(kSite, settings.layout);
  (void)crawl({"http://h/"}, threaded);
  EXPECT_EQ(threaded.requests, inline_.requests);
}

// The pages don't match the accept list, but deep/b.jpg is reachable only through two of them.
// They have to be saved and read for links before they are deleted.
TEST_F(CrawlFixture, AcceptListRemovesPagesAfterTheirLinks) {
  settings.limits.maxDepth = kUnlimitedDepth;
  settings.rules.accept = {"jpg"};
  SiteFetcher fetcher(kSite, settings.layout);
  (void)crawl({"http://h/"}, fetcher);
  EXPECT_EQ(filesUnder(save()), (std::set<std::string>{"h/a.jpg", "h/deep/b.jpg"}));
  // The deletion is reported with the full path of the file.
  EXPECT_NE(std::find(reporter.lines.begin(), reporter.lines.end(), "268 " + (save() / "h/a.html").string()),
            reporter.lines.end());
}

TEST_F(CrawlFixture, DeleteAfterLeavesNothing) {
  settings.limits.maxDepth = kUnlimitedDepth;
  settings.deleteAfter = true;
  SiteFetcher fetcher(kSite, settings.layout);
  const CrawlTotals totals = crawl({"http://h/"}, fetcher);
  EXPECT_TRUE(filesUnder(save()).empty());
  // Deleted files still count: the eleven resources less the private page and the one on the other
  // host make nine.
  EXPECT_EQ(totals.files, 9);
}

// The 34 bytes of robots.txt already exceed the quota of 10, so the start page is never fetched.
// The closing report carries the quota itself, not the bytes received.
TEST_F(CrawlFixture, QuotaEndsTheRunWithItsReport) {
  settings.limits.maxDepth = kUnlimitedDepth;
  settings.limits.quota = 10;
  SiteFetcher fetcher(kSite, settings.layout);
  const CrawlTotals totals = crawl({"http://h/"}, fetcher);
  EXPECT_TRUE(totals.quotaExceeded);
  EXPECT_EQ(totals.files, 1);  // robots.txt alone is over the quota
  EXPECT_EQ(reporter.lines.back(), "8 10");
}

// Links to saved files stay relative, while those to files that were not saved become absolute, so
// both work from the local copy. At depth 1 that second group is the private page, gone.html,
// deep/b.html, a.jpg and bg.png.
TEST_F(CrawlFixture, ConvertedLinksPointAtTheSavedFiles) {
  settings.limits.maxDepth = 1;
  settings.convertLinks = true;
  settings.backupConverted = true;
  SiteFetcher fetcher(kSite, settings.layout);
  (void)crawl({"http://h/"}, fetcher);
  // A rewritten attribute value gets double quotes, whether it had single quotes or none. Links
  // left alone, including the one that was absolute already, keep their original form.
  EXPECT_EQ(readFile(save() / "h/index.html"),
            "<link rel=stylesheet href=s.css><a href=a.html>a</a> <a href=\"http://h/private/p.html\">p</a>"
            "<a href=http://other/x.html>x</a><img src=i.png><a href=\"http://h/gone.html\">g</a>");
  EXPECT_EQ(readFile(save() / "h/a.html"), "<a href=\"http://h/deep/b.html\">b</a><img src=\"http://h/a.jpg\">");
  // Inside a stylesheet the absolute URL goes into url() without quotes.
  EXPECT_EQ(readFile(save() / "h/s.css"), "body{background:url(http://h/bg.png)}");
  EXPECT_TRUE(fs::exists(save() / "h/index.html.orig"));
  // Three files had links to rewrite: the two pages and the stylesheet.
  EXPECT_EQ(reporter.lines.back(), "270 3");
}

// Without directories both URLs map to index.html in the save directory. The fetcher writes where
// it is told, so the suffix .1 comes from the crawl; without it the second page would overwrite
// the first.
TEST_F(CrawlFixture, NoDirectoriesNumbersTheSecondFileOfOneName) {
  settings.limits.maxDepth = kUnlimitedDepth;
  settings.layout.noDirectories = true;
  settings.numberSharedNames = true;
  settings.robots = false;
  const std::map<std::string, Resource> site = {
    {"http://h/", {"text/html", "<a href=d/>d</a>"}},
    {"http://h/d/", {"text/html", "second index"}},
  };
  SiteFetcher fetcher(site, settings.layout);
  (void)crawl({"http://h/"}, fetcher);
  EXPECT_EQ(filesUnder(save()), (std::set<std::string>{"index.html", "index.html.1"}));
  EXPECT_EQ(readFile(save() / "index.html.1"), "second index");
}

// The image and other.html both lie outside /docs/. Asking for requisites lets in the image, which
// the page needs, but not other.html, which is a plain link.
TEST_F(CrawlFixture, RequisitesComeFromAboveTheStartWithNoParent) {
  settings.limits.maxDepth = kUnlimitedDepth;
  settings.rules.noParent = true;
  settings.robots = false;
  const std::map<std::string, Resource> site = {
    {"http://h/docs/", {"text/html", "<img src=/img/up.png><a href=/other.html>o</a><a href=in.html>i</a>"}},
    {"http://h/img/up.png", {"image/png", "UP"}},
    {"http://h/other.html", {"text/html", "O"}},
    {"http://h/docs/in.html", {"text/html", "I"}},
  };
  SiteFetcher without(site, settings.layout);
  (void)crawl({"http://h/docs/"}, without);
  // Also the baseline for the second run, which saves into the same directory: up.png is absent
  // here, so it can only come from that run.
  EXPECT_EQ(filesUnder(save()), (std::set<std::string>{"h/docs/index.html", "h/docs/in.html"}));
  settings.limits.pageRequisites = true;
  SiteFetcher with(site, settings.layout);
  (void)crawl({"http://h/docs/"}, with);
  EXPECT_EQ(filesUnder(save()), (std::set<std::string>{"h/docs/index.html", "h/docs/in.html", "h/img/up.png"}));
}

// Every page links to ten pages nobody has seen yet.
class EndlessFetcher final : public CrawlFetcher {
 public:
  FetchOutcome fetch(const FetchRequest& request) override {
    // Counted before the body is built, because the number goes into the link names and keeps them
    // new: the first page links to p1-0.html up to p1-9.html, the second to p2-0.html and so on.
    ++fetched;
    FetchOutcome outcome;
    outcome.status = FetchOutcome::Status::Saved;
    outcome.savedFile = request.file;
    outcome.contentType = "text/html";
    std::string body;
    for (int i = 0; i < 10; ++i)
      body += "<a href=p" + std::to_string(fetched) + "-" + std::to_string(i) + ".html>x</a>";
    fs::create_directories(request.file.parent_path());
    std::ofstream(request.file) << body;
    outcome.bytes = static_cast<std::int64_t>(body.size());
    return outcome;
  }
  int fetched = 0;
};

// The cap is full once the 30th page has added 9 of its links (1 + 29 * 10 = 291). The 270 pages
// after it have all their links refused, yet the warning comes just once.
TEST_F(CrawlFixture, EndlessSiteEndsAtTheUrlCapWithANote) {
  settings.limits.maxDepth = kUnlimitedDepth;
  settings.limits.maxUrls = 300;
  // This fetcher answers any URL, so a request for robots.txt would add to its count.
  settings.robots = false;
  EndlessFetcher fetcher;
  const CrawlTotals totals = runCrawl({"http://endless/"}, settings, fetcher, reporter);
  EXPECT_EQ(fetcher.fetched, 300);
  EXPECT_EQ(totals.files, 300);
  EXPECT_EQ(std::count(reporter.lines.begin(), reporter.lines.end(), "223 Warning"), 1);
}

// A directory URL, ending in a slash, returns its listing as the body. The listing of /pub/ mixes
// plain entries with awkward ones: a name that climbs out of the directory, a symlink with a
// target and one without. The file with a space in its name is requested as %20.
const std::map<std::string, Resource> kFtp = {
  {"ftp://f/pub/",
   {"", "drwxr-xr-x 2 o g 0 Jan 1 2024 sub\n"
        "drwxr-xr-x 2 o g 0 Jan 1 2024 skipme\n"
        "-rw-r--r-- 1 o g 3 Jan 1 2024 a.txt\n"
        "-rw-r--r-- 1 o g 3 Jan 1 2024 b.bin\n"
        "-rw-r--r-- 1 o g 3 Jan 1 2024 ../escape.txt\n"
        "lrwxrwxrwx 1 o g 3 Jan 1 2024 link -> /etc/passwd\n"
        "lrwxrwxrwx 1 o g 3 Jan 1 2024 nowhere\n"}},
  {"ftp://f/pub/sub/", {"", "-rw-r--r-- 1 o g 3 Jan 1 2024 c d.txt\n"}},
  {"ftp://f/pub/a.txt", {"", "AAA"}},
  {"ftp://f/pub/b.bin", {"", "BBB"}},
  {"ftp://f/pub/link", {"", "LNK"}},
  {"ftp://f/pub/sub/c%20d.txt", {"", "CCC"}},
};

// Symlinks are reported but not fetched by default, and the listings are removed once they have
// been read.
TEST_F(CrawlFixture, FtpTreeThroughListings) {
  settings.limits.maxDepth = kUnlimitedDepth;
  settings.rules.excludeDirectories = {"/pub/skipme"};
  SiteFetcher fetcher(kFtp, settings.layout);
  (void)crawl({"ftp://f/pub/"}, fetcher);
  EXPECT_EQ(filesUnder(save()), (std::set<std::string>{"f/pub/a.txt", "f/pub/b.bin", "f/pub/sub/c d.txt"}));
  // Matches whole lines, so the number and the text must both be right.
  const auto has = [&](const std::string& line) {
    return std::find(reporter.lines.begin(), reporter.lines.end(), line) != reporter.lines.end();
  };
  EXPECT_TRUE(has("217 link"));
  EXPECT_TRUE(has("211 "));  // a link the listing gives no target for
  EXPECT_FALSE(has("217 nowhere"));
  // Each entry taken from a listing is said as it is queued; the skipped ones are not.
  for (const char* queued : {"a.txt", "b.bin", "sub/", "c d.txt"})
    EXPECT_TRUE(has(std::string("99 ") + queued)) << queued;
  EXPECT_FALSE(has("99 skipme/"));
  EXPECT_FALSE(has("99 link"));
  // Saved under that name, the file would land outside f/pub, so the entry is refused and
  // reported.
  EXPECT_TRUE(has("222 ../escape.txt"));
  EXPECT_TRUE(has("221 /pub/skipme"));
  // The listing was on disk for a while: its removal is reported, and the file set above no longer
  // has it.
  EXPECT_TRUE(has("207 " + (save() / "f/pub/.listing").string()));
}

// The link is saved as a file under its own name. Listings are kept here, yet sub/ has none, so
// with a limit of 1 the crawl does not list the directory below the start.
TEST_F(CrawlFixture, FtpSymlinksRetrievedAndListingsKept) {
  settings.limits.maxDepth = 1;
  settings.retrSymlinks = true;
  settings.keepListings = true;
  settings.rules.reject = {"*.bin"};
  SiteFetcher fetcher(kFtp, settings.layout);
  (void)crawl({"ftp://f/pub/"}, fetcher);
  EXPECT_EQ(filesUnder(save()), (std::set<std::string>{"f/pub/.listing", "f/pub/a.txt", "f/pub/link"}));
}

// Depth 0 does not hold back the files a pattern in the start URL matches. A pattern without a
// match is reported by itself, without its directory.
TEST_F(CrawlFixture, FtpGlobbing) {
  settings.limits.maxDepth = 0;
  SiteFetcher fetcher(kFtp, settings.layout);
  (void)crawl({"ftp://f/pub/[ab].*", "ftp://f/pub/sub/*.none"}, fetcher);
  EXPECT_EQ(filesUnder(save()), (std::set<std::string>{"f/pub/a.txt", "f/pub/b.bin"}));
  EXPECT_EQ(reporter.lines.back(), "225 *.none");
}

// Links come back in document order with repeats dropped. Without a base a relative link can't be
// resolved and is left out, while an absolute one stays.
TEST(InputFileTest, LinksResolvedAgainstTheBase) {
  test::TempDir dir("pullvex-input");
  const fs::path file = dir.path() / "list.html";
  std::ofstream(file) << "<a href=one.html>1</a><a href='http://x/two'>2</a><a href=one.html>again</a>";
  RecordingReporter reporter;
  EXPECT_EQ(linksOfInputFile(file, "http://b/dir/", {}, reporter),
            (std::vector<std::string>{"http://b/dir/one.html", "http://x/two"}));
  EXPECT_EQ(linksOfInputFile(file, "", {}, reporter), (std::vector<std::string>{"http://x/two"}));
  std::ofstream(file, std::ios::trunc) << "<p>nothing</p>";
  EXPECT_TRUE(linksOfInputFile(file, "", {}, reporter).empty());
  // A file that yields no links gives an empty result and a report that names it.
  EXPECT_EQ(reporter.lines.back(), "4 " + file.string());
}

}  // namespace
}  // namespace pullvex::recursive
