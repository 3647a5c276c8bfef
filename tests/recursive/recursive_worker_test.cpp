// SPDX-License-Identifier: GPL-3.0-or-later
// The real worker crawling real servers: nginx serving a small site over two host names
// (127.0.0.1 and localhost) with a robots.txt, and pyftpdlib serving a directory tree.
// Each case checks the set of files on disk (names and hashes), and that nothing ever
// lands outside the save directory.
#include <algorithm>
#include <iostream>
#include <thread>
#include <fstream>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "servers/test_servers.h"
#include "support/test_support.h"
#include "worker/worker_harness.h"

// Starts the built worker as a child process against test servers and compares the tree it leaves
// with the files those servers hold. The fixtures set up a temporary directory and a server, then
// crawl or fetch puts a command line together, runs it and hands back exit status and error
// output. Trees are compared as maps from relative name to hash. Some cases read the worker's
// numbered reports instead, and others run the system's wget on the same crawl as a reference. The
// memory case spawns the worker directly, passing on this environment, so that it can sample the
// process while it runs.
extern char** environ;

namespace pullvex::test {
namespace {

namespace fs = std::filesystem;

using FileSet = std::map<std::string, std::string>;  // relative name → SHA-256

// A missing root gives an empty map, so a run that saved nothing compares equal to an empty set.
// Directories leave no trace in the result, and the iterator does not descend into directory
// symlinks by default.
FileSet filesUnder(const fs::path& root) {
  FileSet files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = sha256OfFile(entry.path());
  return files;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty string matches at each
// position and the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A final line break does not produce an extra empty line: "a\nb\n" and "a\nb" both give two
// lines, and empty text gives none. The size of the result can therefore serve as a position in a
// growing log.
std::vector<std::string> logLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Gives each case its own document root, save directory and running web server. The constructor
// creates the directories, SetUp starts the server and fills the root, and a case may then replace
// the site or empty the save directory between crawls.
class RecursiveWorkerTest : public ::testing::Test {
 protected:
  RecursiveWorkerTest() : m_env(m_dir.path() / "env") {
    fs::create_directories(saveDir());
    fs::create_directories(docRoot());
  }

  void SetUp() override {
    // The site, with the server's port written into its cross-host link.
    m_nginx = std::make_unique<NginxServer>(docRoot());
    // The server has to run before the site is copied, because its port is known only then and
    // takes the place of @PORT@ in the files.
    ASSERT_TRUE(m_nginx->start());
    const fs::path source = fs::path(PULLVEX_TEST_DATA) / "recursive" / "site";
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
      if (!entry.is_regular_file()) continue;
      const fs::path target = docRoot() / fs::relative(entry.path(), source);
      fs::create_directories(target.parent_path());
      ASSERT_TRUE(writeFile(target, replaced(readFile(entry.path()), "@PORT@", std::to_string(m_nginx->port()))));
    }
  }

  // Where the save directory sits: two levels below the test's own directory, so
  // that anything escaping it would show up next to it.
  [[nodiscard]] fs::path outer() const { return m_dir.path() / "outer" / "inner"; }
  [[nodiscard]] fs::path saveDir() const { return outer() / "save"; }
  [[nodiscard]] fs::path docRoot() const { return m_dir.path() / "www"; }
  // The port is part of the name, as it is in the directory the worker creates for the host, so
  // this string serves as the first piece of the expected paths.
  [[nodiscard]] std::string host() const { return "127.0.0.1:" + std::to_string(m_nginx->port()); }
  [[nodiscard]] std::string url(const std::string& path) const { return m_nginx->url(path); }

  // Runs the worker to its end with one try and short timeouts, so that a failing request cannot
  // hold up the test. The case's options come after the fixed ones and the start URL comes last. A
  // timeout is recorded as a failure, but the run is still returned; its exit status is left for
  // the caller to check.
  ProgramRun crawl(std::vector<std::string> options, const std::string& start) {
    std::vector<std::string> argv{(progDir() / "worker" / "wget").string(),
                                  "--progress=bar:force",
                                  "-t",
                                  "1",
                                  "-T",
                                  "10",
                                  "-Y",
                                  "off",
                                  "-P",
                                  saveDir().string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(start);
    ProgramRun run = runProgram(argv, std::chrono::seconds(60));
    EXPECT_FALSE(run.timedOut);
    return run;
  }

  // The expected set: these document-root files under the given local names.
  FileSet served(const std::vector<std::pair<std::string, std::string>>& localAndServed) const {
    // Keyed by the local name and hashed from the served one: {"b.html", "sub/b.html"} expects the
    // content of sub/b.html in a file called b.html.
    FileSet files;
    for (const auto& [local, path] : localAndServed) files[local] = sha256OfFile(docRoot() / path);
    return files;
  }
  FileSet servedUnderHost(const std::vector<std::string>& paths) const {
    FileSet files;
    for (const std::string& path : paths) files[host() + "/" + path] = sha256OfFile(docRoot() / path);
    return files;
  }

  // Walks the tree around the save directory and collects what does not lie within it, which shows
  // as a relative path that begins with "..". The directory holding the save directory has such a
  // path too and is exempted.
  void expectNothingOutsideTheSaveDirectory() const {
    std::set<std::string> outside;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir.path() / "outer")) {
      const fs::path relative = fs::relative(entry.path(), saveDir());
      if (relative.empty() || *relative.begin() == "..") {
        if (entry.path() != outer() && entry.path() != saveDir()) outside.insert(entry.path().string());
      }
    }
    // The message is evaluated only when the expectation fails, which is when the set has a first
    // element to show.
    EXPECT_TRUE(outside.empty()) << *outside.begin();
  }

  // The order of these members matters: the environment is built from the directory's path, and
  // destruction runs backwards, so the server goes before the directory it serves from.
  TempDir m_dir{"pullvex-recursive"};
  PullvexEnvOverride m_env;
  std::unique_ptr<NginxServer> m_nginx;
};

// What a crawl of depth one from index.html saves. etc/passwd is a file of the test site: the page
// links to it as /%2e%2e/%2e%2e/etc/passwd, and the parent steps cannot rise above the server's
// root.
const std::vector<std::string> kDepthOne = {"robots.txt",   "index.html",   "a.html",  "sub/b.html",
                                            "img/logo.png", "css/site.css", "big.zip", "etc/passwd"};

TEST_F(RecursiveWorkerTest, DepthOneHonoursRobotsAndStaysOnTheHost) {
  const ProgramRun run = crawl({"-r", "-l", "1"}, url("/index.html"));
  // An exact comparison, so a page that should have been left out fails the case too. index.html
  // also links to private/secret.html, which is missing from the expected set.
  EXPECT_EQ(filesUnder(saveDir()), servedUnderHost(kDepthOne)) << run.stderrText;
  EXPECT_NE(run.stderrText.find("Loading robots.txt; please ignore errors."), std::string::npos);
  expectNothingOutsideTheSaveDirectory();
}

// -e takes a line of .wgetrc, in its place among the options: robots=off reads no
// robots.txt and follows what it forbids. The same files and exit status as wget's.
TEST_F(RecursiveWorkerTest, ExecuteTakesWgetrcCommands) {
  // Swaps the copied site for a smaller one in which a single link is forbidden by robots.txt.
  fs::remove_all(docRoot());
  fs::create_directories(docRoot() / "private");
  ASSERT_TRUE(writeFile(docRoot() / "robots.txt", "User-agent: *\nDisallow: /private/\n"));
  ASSERT_TRUE(writeFile(docRoot() / "index.html", "<a href=\"a.html\">a</a> <a href=\"private/s.html\">s</a>\n"));
  ASSERT_TRUE(writeFile(docRoot() / "a.html", "a\n"));
  ASSERT_TRUE(writeFile(docRoot() / "private" / "s.html", "s\n"));
  const std::vector<std::string> withRobots{"robots.txt", "index.html", "a.html"};
  const std::vector<std::string> withoutRobots{"index.html", "a.html", "private/s.html"};
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> files;
  };
  // Order decides when options contradict each other: "-r -e recursive=off" fetches just the start
  // page, while "-e recursive=off -r" crawls. The accept list in the last row also removes
  // robots.txt.
  const std::vector<Case> cases{
    {{"-r", "-e", "robots=off"}, withoutRobots},
    {{"-r", "--execute=Robots = Off"}, withoutRobots},
    {{"-r", "-e", "robots=on"}, withRobots},
    {{"-e", "recursive=on"}, withRobots},
    {{"-r", "-e", "recursive=off"}, {"index.html"}},
    {{"-e", "recursive=off", "-r"}, withRobots},
    {{"-r", "-e", "accept = *.html"}, {"index.html", "a.html"}},
  };
  const auto servedAs = [this](const std::vector<std::string>& names) {
    FileSet files;
    for (const std::string& name : names) files[name] = sha256OfFile(docRoot() / name);
    return files;
  };
  const fs::path wgetDir = m_dir.path() / "wget";
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& option : c.options) name += option + " ";
    SCOPED_TRACE(name);
    // Files left from the previous row would otherwise show up in this row's set.
    fs::remove_all(saveDir());
    std::vector<std::string> options{"-nH", "-l", "1"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const ProgramRun run = crawl(options, url("/index.html"));
    EXPECT_EQ(filesUnder(saveDir()), servedAs(c.files)) << run.stderrText;
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;

    fs::remove_all(wgetDir);
    fs::create_directories(wgetDir);
    // crawl added the save directory and the URL on its own; for wget they are appended here, with
    // a directory of its own so that the two trees can be compared.
    options.insert(options.end(), {"-P", wgetDir.string(), url("/index.html")});
    const ProgramRun wget = runSystemWget(options, wgetDir);
    EXPECT_EQ(wget.exitStatus, 0) << wget.stderrText;
    EXPECT_EQ(filesUnder(saveDir()), filesUnder(wgetDir));
  }
}

TEST_F(RecursiveWorkerTest, PageRequisitesPastTheDepth) {
  (void)crawl({"-r", "-l", "1", "-p"}, url("/index.html"));
  std::vector<std::string> expected = kDepthOne;
  // Both files are requisites of things found at depth one: a.html shows img/a.jpg, and css/bg.png
  // belongs to the style sheet. With -p they are taken although they lie one step past the limit.
  expected.insert(expected.end(), {"img/a.jpg", "css/bg.png"});
  EXPECT_EQ(filesUnder(saveDir()), servedUnderHost(expected));
}

TEST_F(RecursiveWorkerTest, InfiniteDepthEndsAtTheCycle) {
  // Depth 0 means no limit. a.html links back to index.html, so the crawl ends only because a URL
  // already taken is not taken again: eight files of depth one and four deeper ones make 12.
  const ProgramRun run = crawl({"-r", "-l", "0"}, url("/index.html"));
  std::vector<std::string> expected = kDepthOne;
  expected.insert(expected.end(), {"img/a.jpg", "css/bg.png", "deep/c.html", "deep/e.html"});
  EXPECT_EQ(filesUnder(saveDir()), servedUnderHost(expected)) << run.stderrText;
  EXPECT_NE(run.stderrText.find("12 files downloaded"), std::string::npos) << run.stderrText;
}

TEST_F(RecursiveWorkerTest, MirrorAgainFetchesNothingNewButStillCrawls) {
  const ProgramRun first = crawl({"-m"}, url("/index.html"));
  const FileSet mirrored = filesUnder(saveDir());
  EXPECT_EQ(mirrored.size(), 12u) << first.stderrText;
  // Marks where the second run's requests begin, since both runs write to the same log.
  const std::size_t requestsBefore = logLines(m_nginx->accessLog()).size();
  const ProgramRun second = crawl({"-m"}, url("/index.html"));
  EXPECT_EQ(second.exitStatus, first.exitStatus) << second.stderrText;
  EXPECT_EQ(filesUnder(saveDir()), mirrored);
  // The second run asks for each file's date (HEAD) and fetches none of them again.
  const std::vector<std::string> requests = logLines(m_nginx->accessLog());
  int bodies = 0;
  // Counts the requests that brought a body: a GET answered with 200. HEAD requests and other
  // answers are allowed, so the count must stay at zero even though the second run still walks the
  // site.
  for (std::size_t i = requestsBefore; i < requests.size(); ++i)
    if (requests[i].rfind("GET ", 0) == 0 && requests[i].find(" 200 ") != std::string::npos) ++bodies;
  const std::string log = m_nginx->accessLog();
  EXPECT_EQ(bodies, 0) << log;
  EXPECT_NE(second.stderrText.find("not newer than local file"), std::string::npos) << second.stderrText;
}

TEST_F(RecursiveWorkerTest, SpanHostsTakesTheOtherName) {
  (void)crawl({"-r", "-l", "1", "-H"}, url("/index.html"));
  FileSet expected = servedUnderHost(kDepthOne);
  // The same server under its other name. It counts as a second host, with its own directory and
  // its own robots.txt, which is read before its page.
  const std::string other = "localhost:" + std::to_string(m_nginx->port());
  expected[other + "/other.html"] = sha256OfFile(docRoot() / "other.html");
  expected[other + "/robots.txt"] = sha256OfFile(docRoot() / "robots.txt");
  EXPECT_EQ(filesUnder(saveDir()), expected);
}

TEST_F(RecursiveWorkerTest, DomainListsWhileSpanningHosts) {
  (void)crawl({"-r", "-l", "1", "-H", "--exclude-domains", "localhost"}, url("/index.html"));
  EXPECT_EQ(filesUnder(saveDir()), servedUnderHost(kDepthOne));
  fs::remove_all(saveDir());
  (void)crawl({"-r", "-l", "1", "-H", "-D", "127.0.0.1"}, url("/index.html"));
  EXPECT_EQ(filesUnder(saveDir()), servedUnderHost(kDepthOne));
}

TEST_F(RecursiveWorkerTest, FollowAndIgnoreTags) {
  // Depth one without img/logo.png and css/site.css, which are reached through img and link
  // elements. Following only anchors and ignoring those two tags must therefore come to the same
  // set.
  const FileSet anchorsOnly =
    servedUnderHost({"robots.txt", "index.html", "a.html", "sub/b.html", "big.zip", "etc/passwd"});
  (void)crawl({"-r", "-l", "1", "--follow-tags=a"}, url("/index.html"));
  EXPECT_EQ(filesUnder(saveDir()), anchorsOnly);
  fs::remove_all(saveDir());
  (void)crawl({"-r", "-l", "1", "-G", "img,link"}, url("/index.html"));
  EXPECT_EQ(filesUnder(saveDir()), anchorsOnly);
}

TEST_F(RecursiveWorkerTest, AcceptAndRejectLists) {
  (void)crawl({"-r", "-l", "0", "-A", "png,jpg"}, url("/index.html"));
  // The pages that led to the images are removed, the start page and robots.txt too;
  // the style sheet is not a page, so its image is never found.
  EXPECT_EQ(filesUnder(saveDir()), servedUnderHost({"img/logo.png", "img/a.jpg"}));
  // One entry is a pattern and the other a plain suffix, so big.zip and etc/passwd are the two
  // files missing from the depth-one set.
  fs::remove_all(saveDir());
  (void)crawl({"-r", "-l", "1", "-R", "*.zip,passwd"}, url("/index.html"));
  EXPECT_EQ(filesUnder(saveDir()),
            servedUnderHost({"robots.txt", "index.html", "a.html", "sub/b.html", "img/logo.png", "css/site.css"}));
}

TEST_F(RecursiveWorkerTest, DirectoryLayoutOptions) {
  (void)crawl({"-r", "-l", "1", "-nd"}, url("/index.html"));
  // Without directories a file keeps just the last piece of its path.
  EXPECT_EQ(filesUnder(saveDir()), served({{"robots.txt", "robots.txt"},
                                           {"index.html", "index.html"},
                                           {"a.html", "a.html"},
                                           {"b.html", "sub/b.html"},
                                           {"logo.png", "img/logo.png"},
                                           {"site.css", "css/site.css"},
                                           {"big.zip", "big.zip"},
                                           {"passwd", "etc/passwd"}}));
  fs::remove_all(saveDir());
  (void)crawl({"-r", "-l", "1", "-nH", "--cut-dirs=1"}, url("/index.html"));
  // Dropping the host and one directory gives the same names as -nd above, because no file at this
  // depth lies more than one directory down.
  EXPECT_EQ(filesUnder(saveDir()), served({{"robots.txt", "robots.txt"},
                                           {"index.html", "index.html"},
                                           {"a.html", "a.html"},
                                           {"b.html", "sub/b.html"},
                                           {"logo.png", "img/logo.png"},
                                           {"site.css", "css/site.css"},
                                           {"big.zip", "big.zip"},
                                           {"passwd", "etc/passwd"}}));
}

TEST_F(RecursiveWorkerTest, NoParentAndDirectoryLists) {
  (void)crawl({"-r", "-l", "0", "-np"}, url("/deep/c.html"));
  // deep/c.html can lead only to its neighbour here. robots.txt lies above the start directory but
  // is fetched all the same, since the crawl needs it to decide.
  EXPECT_EQ(filesUnder(saveDir()), servedUnderHost({"robots.txt", "deep/c.html", "deep/e.html"}));
  fs::remove_all(saveDir());
  (void)crawl({"-r", "-l", "0", "-X", "/deep,/img"}, url("/index.html"));
  const FileSet files = filesUnder(saveDir());
  EXPECT_FALSE(files.count(host() + "/deep/c.html"));
  EXPECT_FALSE(files.count(host() + "/img/logo.png"));
  // The style sheet's directory is not excluded, so its image must still be reached; the exclusion
  // applies to the two listed trees alone.
  EXPECT_TRUE(files.count(host() + "/css/bg.png"));
  fs::remove_all(saveDir());
  (void)crawl({"-r", "-l", "0", "-I", "/sub"}, url("/index.html"));
  // The include list does not apply to the start page or to robots.txt, both of which lie outside
  // /sub.
  EXPECT_EQ(filesUnder(saveDir()), servedUnderHost({"robots.txt", "index.html", "sub/b.html"}));
}

TEST_F(RecursiveWorkerTest, ConvertLinksForLocalViewing) {
  const ProgramRun run = crawl({"-r", "-l", "1", "-k", "-K"}, url("/index.html"));
  const std::string page = readFile(saveDir() / host() / "index.html");
  const std::string port = std::to_string(m_nginx->port());
  const std::string original = readFile(docRoot() / "index.html");
  // The expected page is the served one with three links changed; the links not named here already
  // fit the local layout and must stay byte for byte.
  std::string expected = original;
  expected = replaced(expected, "href=\"private/secret.html\"", "href=\"" + url("/private/secret.html") + "\"");
  // This target was not fetched, so the link gets its full URL, with the escapes in upper case.
  expected =
    replaced(expected, "href=\"..%2f..%2f..%2fescape.html\"", "href=\"" + url("/..%2F..%2F..%2Fescape.html") + "\"");
  // The dot pieces are resolved and the file was fetched, so the link becomes a plain local path.
  expected = replaced(expected, "href=\"/%2e%2e/%2e%2e/etc/passwd\"", "href=\"etc/passwd\"");
  EXPECT_EQ(page, expected) << run.stderrText;
  EXPECT_EQ(readFile(saveDir() / host() / "index.html.orig"), original);
  // a.html's links to pages that were not fetched now point at the server.
  EXPECT_EQ(readFile(saveDir() / host() / "a.html"), "<html><body><a href=\"index.html\">home</a> <img src=\"" +
                                                       url("/img/a.jpg") + "\"> <a href=\"" + url("/deep/c.html") +
                                                       "\">C</a></body></html>\n");
  EXPECT_NE(run.stderrText.find("Converted 4 files"), std::string::npos) << run.stderrText;
}

TEST_F(RecursiveWorkerTest, DeleteAfterSpiderAndQuota) {
  // The three crawls share the save directory without emptying it, which works because the first
  // two have to leave no file behind.
  const ProgramRun deleted = crawl({"-r", "-l", "1", "--delete-after"}, url("/index.html"));
  EXPECT_TRUE(filesUnder(saveDir()).empty()) << deleted.stderrText;
  EXPECT_NE(deleted.stderrText.find("Removing "), std::string::npos);
  const ProgramRun spider = crawl({"-r", "-l", "0", "--spider"}, url("/index.html"));
  EXPECT_TRUE(filesUnder(saveDir()).empty()) << spider.stderrText;
  // A spider saves nothing, so the log is where to see that it reached the deepest page.
  EXPECT_NE(spider.stderrText.find(url("/deep/e.html")), std::string::npos) << spider.stderrText;
  const ProgramRun quota = crawl({"-r", "-l", "0", "-Q", "100"}, url("/index.html"));
  EXPECT_NE(quota.stderrText.find("Download quota (100 bytes) exceeded"), std::string::npos) << quota.stderrText;
  // An unlimited crawl saves 12 files; the small quota has to stop it well before that.
  EXPECT_LT(filesUnder(saveDir()).size(), 5u);
}

// A directory symlink planted in the save tree (host/sub -> a folder outside it) is
// never followed: not to save sub/b.html, not to convert it, not to delete it after.
TEST_F(RecursiveWorkerTest, APlantedDirectorySymlinkIsNotFollowed) {
  // Lies beside the save directory and holds a b.html, the name the crawl would write, convert or
  // delete through the link.
  const fs::path outside = outer() / "outside";
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-r", "-l", "1"},
                                             {"-r", "-l", "1", "-k", "-K"},
                                             {"-r", "-l", "1", "--delete-after"},
                                             {"-r", "-l", "1", "-N"}}) {
    SCOPED_TRACE(options.back());
    // Each set of options begins with the link and the file planted anew, so the effect of one run
    // cannot hide that of another.
    fs::remove_all(saveDir());
    fs::remove_all(outside);
    fs::create_directories(outside);
    ASSERT_TRUE(writeFile(outside / "b.html", "the user's own file\n"));
    fs::create_directories(saveDir() / host());
    // The target is relative to the link's own directory: from save/HOST two levels up is the
    // directory that holds "outside".
    fs::create_symlink("../../outside", saveDir() / host() / "sub");
    const ProgramRun run = crawl(options, url("/index.html"));
    // Comparing the whole folder catches a changed b.html as well as a backup or temporary file
    // put next to it.
    EXPECT_EQ(filesUnder(outside), (FileSet{{"b.html", sha256OfBytes("the user's own file\n")}})) << run.stderrText;
    EXPECT_TRUE(fs::is_symlink(saveDir() / host() / "sub"));
    EXPECT_NE(run.stderrText.find("a symbolic link is in the way"), std::string::npos) << run.stderrText;
    // The obstacle must cost just the files below it; the rest of the crawl goes on. With
    // --delete-after a.html is removed at the end, so it cannot be checked.
    if (options.back() != "--delete-after") EXPECT_TRUE(fs::exists(saveDir() / host() / "a.html")) << run.stderrText;
  }
}

// A server that makes up 80 new links of 3 KB on every page: the crawl's memory stays
// flat, and the log says that links are no longer followed.
TEST(RecursiveWorkerMemory, ASiteOfEndlessLongLinksKeepsTheWorkerUnderAFixedSize) {
  // In KiB, the unit of the VmRSS line it is compared with.
  constexpr long kMaxRssKb = 160 * 1024;
  TempDir dir{"pullvex-recursive-memory"};
  PullvexEnvOverride env{dir.path() / "env"};
  FaultServer server;
  // Counts the links handed out and gives each its own number. It is atomic because the page maker
  // may run on another thread than the test that reads it.
  std::atomic<std::uint64_t> made{0};
  server.setPageMaker([&made](const std::string&) {
    std::string page = "<html><body>";
    for (int i = 0; i < 80; ++i) {
      const std::string name = "/p" + std::to_string(made++) + "-";
      // Pads the path to 3000 characters whatever the number of digits, so a page carries about
      // 240 KB of link text.
      page += "<a href=\"" + name + std::string(3000 - name.size(), 'x') + "\">x</a>\n";
    }
    return page + "</body></html>";
  });
  ASSERT_TRUE(server.start());
  const fs::path errors = dir.path() / "stderr.txt";
  const std::string worker = (progDir() / "worker" / "wget").string();
  std::vector<std::string> args{
    worker, "-r", "-l", "inf", "--spider", "-t", "1", "-P", (dir.path() / "save").string(), server.url("/start")};
  // posix_spawn wants a null-terminated array of mutable pointers. They point into the strings of
  // args, which must stay alive and unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Error output goes to a file rather than a pipe, so nobody has to drain it while the crawl runs
  // and it can be read at the end.
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, worker.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  long mostKb = 0;
  // The site has no end, so the crawl is watched for a fixed time and then killed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(12);
  while (std::chrono::steady_clock::now() < until) {
    // The resident size is read anew ten times a second and the largest value kept. If the process
    // has ended there is no VmRSS line, and the last maximum stands.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) mostKb = std::max(mostKb, std::stol(line.substr(6)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::cout << "[ memory   ] " << made.load() << " links made, the worker's largest RSS " << mostKb / 1024 << " MiB\n";
  // Guards the size check below: a crawl that stalled early would use little memory and prove
  // nothing. 8000 links are those of 100 pages.
  EXPECT_GT(made.load(), 8000u) << "the crawl did not get far";
  EXPECT_LT(mostKb, kMaxRssKb);
  EXPECT_NE(readFile(errors).find("links to further ones are not followed"), std::string::npos)
    << readFile(errors).substr(0, 2000);
}

TEST_F(RecursiveWorkerTest, HtmlInputFileAgainstABase) {
  const fs::path input = m_dir.path() / "links.html";
  ASSERT_TRUE(writeFile(input, "<a href=\"a.html\">a</a> <a href=\"sub/b.html\">b</a>"));
  // The command line is built here and not by crawl, because the links come from the input file
  // and there is no start URL. Its relative links need the base given with -B. Without -r no
  // directories are made, so sub/b.html is saved as b.html.
  std::vector<std::string> argv{(progDir() / "worker" / "wget").string(),
                                "-t",
                                "1",
                                "-P",
                                saveDir().string(),
                                "-F",
                                "-B",
                                url("/"),
                                "-i",
                                input.string()};
  const ProgramRun run = runProgram(argv, std::chrono::seconds(60));
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  EXPECT_EQ(filesUnder(saveDir()), served({{"a.html", "a.html"}, {"b.html", "sub/b.html"}}));
}

// The same crawl started as Pullvex starts it: the kinds that reach the download's entry.
TEST_F(RecursiveWorkerTest, ReportsThroughThePort) {
  const std::vector<std::string> args{
    "--progress=bar:force", "-t", "1", "-T", "10", "-Y", "off", "-P", saveDir().string(), "-r", "-l", "1", "-k",
    url("/index.html")};
  // Runs the worker with the reporting channel attached. The checks below look for a kind of
  // report and, where given, its text.
  const WorkerReports run = runWorkerWithPullvex(args, {});
  EXPECT_TRUE(run.has(274)) << run.dump();       // "Loading robots.txt; please ignore errors."
  EXPECT_TRUE(run.has(270, "4")) << run.dump();  // "Converted 4 files"
  EXPECT_TRUE(run.has(5)) << run.dump();         // "Finished at"
  EXPECT_TRUE(run.has(244, "8")) << run.dump();  // "8 files downloaded"
  std::int64_t bytes = 0;
  // Sums the sizes of the served files, not the saved ones: -k has rewritten some of those, while
  // the report counts what was downloaded.
  for (const std::string& name : kDepthOne) bytes += static_cast<std::int64_t>(fs::file_size(docRoot() / name));
  EXPECT_TRUE(run.has(6, std::to_string(bytes))) << run.dump();
  EXPECT_EQ(run.lastKind(), 999) << run.dump();
  EXPECT_EQ(run.count(903), 1) << run.dump();  // only the start page's file carries the download's URL

  fs::remove_all(saveDir());
  const std::vector<std::string> quota{"-t", "1", "-P", saveDir().string(), "-r", "-Q", "100", url("/index.html")};
  const WorkerReports limited = runWorkerWithPullvex(quota, {});
  EXPECT_TRUE(limited.has(8, "100")) << limited.dump();  // "Download quota (100 bytes) exceeded"
  EXPECT_EQ(limited.lastKind(), 999) << limited.dump();
}

// Pullvex going away in the middle of a crawl ends it at once, like a single download.
TEST_F(RecursiveWorkerTest, EndsWhenPullvexGoesAway) {
  // The depth is unlimited, so plenty would be left to fetch when the other side goes away.
  const std::vector<std::string> args{"-t", "1", "-P", saveDir().string(), "-r", "-l", "0", url("/index.html")};
  int saved = 0;
  const auto start = std::chrono::steady_clock::now();
  const WorkerReports run =
    runWorkerWithPullvex(args, {}, std::chrono::seconds(30),
                         [&](const WorkerReport& report, int) { return report.kind != 78 || ++saved < 3; });
  EXPECT_FALSE(run.run.timedOut);
  // Well below the 30 seconds allowed, so a worker that merely ran into the time limit does not
  // pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_NE(run.run.exitStatus, 0);
  EXPECT_LE(filesUnder(saveDir()).size(), 3u);
}

// Requests in the access log from `from` on: "METHOD URI STATUS".
std::vector<std::string> requestsSince(const std::string& log, std::size_t from) {
  // The starting index is the number of log lines counted before the run, which separates its
  // requests from earlier ones.
  std::vector<std::string> requests;
  const std::vector<std::string> lines = logLines(log);
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    // Cuts off the range field and what follows it. When a line has no such field, find gives npos
    // and the whole line is kept.
    const auto end = lines[i].find(" range=");
    requests.push_back(lines[i].substr(0, end));
  }
  return requests;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  // Compares whole lines, so method, path and status must all agree.
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A link "/dir" that the server answers with 301 to "/dir/": the page is saved under the
// URL it came from, so that the directory's files fit beside it.
TEST_F(RecursiveWorkerTest, RedirectedDirectoryIsSavedUnderItsOwnName) {
  fs::create_directories(docRoot() / "links");
  fs::create_directories(docRoot() / "dir");
  ASSERT_TRUE(writeFile(docRoot() / "links" / "index.html", "<a href=\"/dir\">dir</a>\n"));
  ASSERT_TRUE(writeFile(docRoot() / "dir" / "index.html", "<a href=\"file.txt\">file</a>\n"));
  ASSERT_TRUE(writeFile(docRoot() / "dir" / "file.txt", "text\n"));
  // "/dir" has to end up as dir/index.html. Saved as a file called "dir" it would stand where the
  // directory for file.txt has to be made.
  const FileSet expected = servedUnderHost({"robots.txt", "links/index.html", "dir/index.html", "dir/file.txt"});
  struct Case {
    std::vector<std::string> options;
    std::string start;
    FileSet files;
  };
  // The row with -k has to stay last: the save directory is emptied before each row, and the check
  // after the loop reads the converted page it leaves. Its file set is empty to skip the
  // comparison, since conversion changes the hashes.
  const std::vector<Case> cases = {
    {{"-r", "-l", "2"}, "/links/index.html", expected},
    {{"-r", "-l", "1"}, "/dir", servedUnderHost({"robots.txt", "dir/index.html", "dir/file.txt"})},
    {{"-r", "-l", "2", "-k"}, "/links/index.html", {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(saveDir());
    const ProgramRun run = crawl(c.options, url(c.start));
    EXPECT_EQ(run.exitStatus, 0) << c.start << run.stderrText;
    if (!c.files.empty()) {
      EXPECT_EQ(filesUnder(saveDir()), c.files) << c.start << run.stderrText;
    }
  }
  // -k: the link to "/dir" leads to where its page was saved.
  EXPECT_EQ(readFile(saveDir() / host() / "links" / "index.html"), "<a href=\"../dir/index.html\">dir</a>\n");
  expectNothingOutsideTheSaveDirectory();
}

// A page that the server sends elsewhere (302 from /redirect/b/File1.html to
// /b/File1.html, or through a chain of them) is saved under the name that was asked for,
// as a single download is: the server does not choose where a file lands.
TEST_F(RecursiveWorkerTest, ARedirectedPageKeepsTheNameItWasAskedFor) {
  fs::create_directories(docRoot() / "a");
  fs::create_directories(docRoot() / "b");
  // The first link is redirected once and the second goes through a chain, so both kinds are
  // covered by one crawl.
  ASSERT_TRUE(writeFile(docRoot() / "a" / "index.html",
                        "<a href=\"/redirect/b/File1.html\">1</a> <a href=\"/chain/2/b/File2.html\">2</a>\n"));
  ASSERT_TRUE(writeFile(docRoot() / "b" / "File1.html", "<a href=\"File3.html\">3</a>\n"));
  ASSERT_TRUE(writeFile(docRoot() / "b" / "File2.html", "two\n"));
  ASSERT_TRUE(writeFile(docRoot() / "b" / "File3.html", "three\n"));
  const ProgramRun run = crawl({"-r", "-l", "3"}, url("/a/index.html"));
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  const std::string h = host() + "/";
  const FileSet files = filesUnder(saveDir());
  EXPECT_TRUE(files.count(h + "a/index.html")) << run.stderrText;
  EXPECT_EQ(files.count(h + "redirect/b/File1.html"), 1u) << run.stderrText;
  EXPECT_EQ(files.count(h + "chain/2/b/File2.html"), 1u) << run.stderrText;
  // The redirect targets must not appear under their own names either, or the same page would be
  // saved twice.
  EXPECT_EQ(files.count(h + "b/File1.html"), 0u);
  EXPECT_EQ(files.count(h + "b/File2.html"), 0u);
  // No -k was given, so the link inside stays as it was served.
  EXPECT_EQ(readFile(saveDir() / host() / "redirect" / "b" / "File1.html"), "<a href=\"File3.html\">3</a>\n");
  // Its links lead on from where the page really is.
  EXPECT_EQ(files.count(h + "b/File3.html"), 1u) << run.stderrText;
  expectNothingOutsideTheSaveDirectory();
}

// Link bytes that are not UTF-8 reach the request as they stand, percent-encoded; what a
// character reference spells is written in the page's charset (<meta> or Content-Type).
TEST_F(RecursiveWorkerTest, LinkBytesReachTheRequestUnchanged) {
  // The first link has the raw byte E7; the second is a reference that has to be written as the
  // byte E9, because the page declares iso-8859-1.
  ASSERT_TRUE(writeFile(docRoot() / "latin.html", "<meta charset=\"iso-8859-1\"><a href=\"fran\xe7"
                                                  "ais.html\">f</a> "
                                                  "<a href=\"caf&eacute;.html\">c</a>\n"));
  // This page declares no charset. FF is not valid in UTF-8 and must pass through, while the
  // reference becomes the two bytes C3 A9.
  ASSERT_TRUE(writeFile(docRoot() / "utf8.html", "<a href=\"bad\xff.html\">b</a> <a href=\"caf&eacute;.txt\">c</a>\n"));
  ASSERT_TRUE(writeFile(docRoot() / "fran\xe7"
                                    "ais.html",
                        "fr\n"));
  ASSERT_TRUE(writeFile(docRoot() / "caf\xe9.html", "latin\n"));
  ASSERT_TRUE(writeFile(docRoot() / "bad\xff.html", "bad\n"));
  ASSERT_TRUE(writeFile(docRoot() / "caf\xc3\xa9.txt", "utf-8\n"));
  const std::size_t before = logLines(m_nginx->accessLog()).size();
  for (const char* page : {"/latin.html", "/utf8.html"}) {
    const ProgramRun run = crawl({"-r", "-l", "1", "-nH"}, url(page));
    EXPECT_EQ(run.exitStatus, 0) << page << run.stderrText;
  }
  const std::vector<std::string> requests = requestsSince(m_nginx->accessLog(), before);
  // A status of 200 shows that the server found a file whose name has precisely these bytes; any
  // other encoding of the link would have missed it.
  for (const char* request :
       {"GET /fran%E7ais.html 200", "GET /caf%E9.html 200", "GET /bad%FF.html 200", "GET /caf%C3%A9.txt 200"})
    EXPECT_TRUE(contains(requests, request)) << request << "\n" << m_nginx->accessLog();
  EXPECT_EQ(readFile(saveDir() / "fran\xe7"
                                 "ais.html"),
            "fr\n");
  EXPECT_EQ(readFile(saveDir() / "caf\xc3\xa9.txt"), "utf-8\n");
}

TEST_F(RecursiveWorkerTest, SrcsetOfImagesAndSourcesIsARequisite) {
  // The page mixes plain sources, relative, absolute and root-relative candidates, and blanks and
  // a line break around them.
  ASSERT_TRUE(
    writeFile(docRoot() / "pictures.html",
              "<img src=\"img/s0.png\" srcset=\"img/s1.png 1x," + url("/img/s2.png") +
                " 2x\">"
                "<picture><source srcset=\" img/p1.png ,\n /img/p2.png 640w\"><img src=\"img/p0.png\"></picture>\n"));
  std::vector<std::string> images;
  for (const char* name : {"s0", "s1", "s2", "p0", "p1", "p2"}) {
    images.push_back(std::string("img/") + name + ".png");
    // The content is the image's own name, so the hashes differ and a file saved under the wrong
    // name is noticed.
    ASSERT_TRUE(writeFile(docRoot() / images.back(), name));
  }
  // Without -r: the images are expected because -p asks for requisites, not because of a crawl.
  const ProgramRun run = crawl({"-p", "-k"}, url("/pictures.html"));
  std::vector<std::string> expected = images;
  expected.insert(expected.end(), {"robots.txt", "pictures.html"});
  FileSet files = filesUnder(saveDir());
  // The page itself was rewritten by -k and cannot match the served hash, so it is taken out of
  // both sets and its text is compared below.
  files.erase(host() + "/pictures.html");
  FileSet wanted = servedUnderHost(expected);
  wanted.erase(host() + "/pictures.html");
  EXPECT_EQ(files, wanted) << run.stderrText;
  // -k turns each candidate's URL into the local file and keeps the descriptors.
  EXPECT_EQ(readFile(saveDir() / host() / "pictures.html"),
            "<img src=\"img/s0.png\" srcset=\"img/s1.png 1x,img/s2.png 2x\">"
            "<picture><source srcset=\" img/p1.png ,\n img/p2.png 640w\"><img src=\"img/p0.png\"></picture>\n");
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
}

// A spider checks files with HEAD and reads only the pages whose links it follows (HEAD,
// then GET); nothing stays on disk.
TEST_F(RecursiveWorkerTest, SpiderChecksFilesWithHeadAndReadsOnlyPages) {
  const std::size_t before = logLines(m_nginx->accessLog()).size();
  const ProgramRun run = crawl({"-r", "-l", "2", "--spider"}, url("/index.html"));
  EXPECT_TRUE(filesUnder(saveDir()).empty()) << run.stderrText;
  const std::vector<std::string> requests = requestsSince(m_nginx->accessLog(), before);
  // A page that is read shows up twice, first as HEAD and then as GET; other files must show the
  // HEAD alone.
  for (const char* request : {"HEAD /index.html 200", "GET /index.html 200", "HEAD /a.html 200", "GET /a.html 200",
                              "HEAD /big.zip 200", "HEAD /img/logo.png 200", "HEAD /css/site.css 200"})
    EXPECT_TRUE(contains(requests, request)) << request << "\n" << m_nginx->accessLog();
  // deep/c.html is a page too, but it lies at depth 2, the last level. Its links would not be
  // followed, so its body is not needed.
  for (const char* request : {"GET /big.zip 200", "GET /img/logo.png 200", "GET /deep/c.html 200"})
    EXPECT_FALSE(contains(requests, request)) << request << "\n" << m_nginx->accessLog();
}

// -E -k -K: the backup has the name the page was fetched as.
TEST_F(RecursiveWorkerTest, BackupOfAConvertedPageHasItsFetchedName) {
  ASSERT_TRUE(writeFile(docRoot() / "page.php", "<a href=\"/a.html\">a</a>\n"));
  const ProgramRun run = crawl({"-r", "-l", "1", "-nH", "-E", "-k", "-K"}, url("/page.php"));
  // -E saves the page as page.php.html, yet the backup is named after page.php, without the added
  // ending, and holds the text as served.
  EXPECT_EQ(readFile(saveDir() / "page.php.orig"), readFile(docRoot() / "page.php")) << run.stderrText;
  EXPECT_EQ(readFile(saveDir() / "page.php.html"), "<a href=\"a.html\">a</a>\n");
  EXPECT_FALSE(fs::exists(saveDir() / "page.php.html.orig"));
}

// -k -K backs up only the pages whose links it rewrites, as wget does: the same files
// beside wget's run of the same crawl.
TEST_F(RecursiveWorkerTest, BackupsOnlyOfPagesThatAreRewritten) {
  fs::remove_all(docRoot());
  fs::create_directories(docRoot());
  ASSERT_TRUE(writeFile(docRoot() / "start.html", "<a href=\"/linked.html\">l</a> <a href=\"plain.html\">p</a>\n"));
  // An absolute link to a page that is also saved, so conversion has to change it. plain.html has
  // no link and gives nothing to rewrite.
  ASSERT_TRUE(writeFile(docRoot() / "linked.html", "<a href=\"" + url("/start.html") + "\">back</a>\n"));
  ASSERT_TRUE(writeFile(docRoot() / "plain.html", "<p>no links at all</p>\n"));
  const ProgramRun run = crawl({"-r", "-l", "1", "-nH", "-k", "-K"}, url("/start.html"));
  ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
  const fs::path wgetDir = m_dir.path() / "wget";
  fs::create_directories(wgetDir);
  const ProgramRun wget =
    runSystemWget({"-r", "-l", "1", "-nH", "-k", "-K", "-P", wgetDir.string(), url("/start.html")}, wgetDir);
  ASSERT_EQ(wget.exitStatus, 0) << wget.stderrText;
  for (const fs::path& root : {saveDir(), wgetDir}) {
    SCOPED_TRACE(root.string());
    EXPECT_TRUE(fs::exists(root / "start.html.orig"));
    EXPECT_TRUE(fs::exists(root / "linked.html.orig"));
    EXPECT_FALSE(fs::exists(root / "plain.html.orig"));
    EXPECT_EQ(readFile(root / "plain.html"), readFile(docRoot() / "plain.html"));
  }
  // The converted text is compared with wget's as well, not just the presence of the backups.
  EXPECT_EQ(readFile(saveDir() / "start.html"), readFile(wgetDir / "start.html"));
}

// A link spelt with escapes of characters that need none ("%2C", "%28") names the file
// its bare spelling names: fetched once, as the first spelling met, and saved under the
// decoded name: the same files and exit status as wget's run of the same crawl. With -k
// both spellings lead to the one local file.
TEST_F(RecursiveWorkerTest, OneFileUnderTwoSpellingsIsFetchedOnce) {
  // The first spelling stands before the second in the page, so it is the one expected in the
  // requests.
  struct Case {
    std::string first;
    std::string second;
    std::string file;  // served and saved under this name
  };
  const std::vector<Case> cases{
    {"a%2Cb.html", "a,b.html", "a,b.html"},           {"c,d.html", "c%2cd.html", "c,d.html"},
    {"p%28x%29.html", "p(x).html", "p(x).html"},      {"q(y).html", "q%28y%29.html", "q(y).html"},
    {"s%3Bt%21%2A.html", "s;t!*.html", "s;t!*.html"}, {"page.html?k=a%2Cb", "page.html?k=a,b", "page.html?k=a,b"},
  };
  fs::remove_all(docRoot());
  fs::create_directories(docRoot());
  std::string page;
  for (const Case& c : cases) {
    page += "<a href=\"" + c.first + "\">1</a> <a href=\"" + c.second + "\">2</a>\n";
    // A query is not part of the served file's name, so page.html?k=a,b is served from page.html,
    // while the saved file keeps the query in its name.
    const std::string served = c.file.substr(0, c.file.find('?'));
    ASSERT_TRUE(writeFile(docRoot() / served, served + "\n"));
  }
  ASSERT_TRUE(writeFile(docRoot() / "start.html", page));
  const std::size_t before = logLines(m_nginx->accessLog()).size();
  const ProgramRun run = crawl({"-r", "-l", "1", "-nH"}, url("/start.html"));
  // The log has to be read before wget runs. wget crawls the same server, and its requests would
  // otherwise be counted as the worker's.
  const std::vector<std::string> requests = requestsSince(m_nginx->accessLog(), before);
  const fs::path wgetDir = m_dir.path() / "wget";
  fs::create_directories(wgetDir);
  const ProgramRun wget = runSystemWget({"-r", "-l", "1", "-nH", "-P", wgetDir.string(), url("/start.html")}, wgetDir);
  EXPECT_EQ(run.exitStatus, wget.exitStatus) << run.stderrText << wget.stderrText;
  EXPECT_EQ(filesUnder(saveDir()), filesUnder(wgetDir));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_TRUE(fs::exists(saveDir() / c.file));
    EXPECT_TRUE(contains(requests, "GET /" + c.first + " 200")) << m_nginx->accessLog();
    // Asking for the second spelling would mean that the two were taken for different files.
    EXPECT_FALSE(contains(requests, "GET /" + c.second + " 200")) << m_nginx->accessLog();
  }

  fs::remove_all(saveDir());
  const ProgramRun converted = crawl({"-r", "-l", "1", "-nH", "-k"}, url("/start.html"));
  EXPECT_EQ(converted.exitStatus, 0) << converted.stderrText;
  std::string local;
  for (const Case& c : cases) local += "<a href=\"" + c.file + "\">1</a> <a href=\"" + c.file + "\">2</a>\n";
  // Both links of a pair lead to the one saved file. The "?" in page.html?k=a,b belongs to the
  // local file name and is written as %3F, so that it does not start a query.
  EXPECT_EQ(readFile(saveDir() / "start.html"), replaced(local, "?", "%3F"));
}

// The FTP counterpart of the fixture above: a server over a small tree with a subdirectory, a
// directory to exclude, two symlinks and a file whose name contains a line break. The tree is
// complete before SetUp starts the server.
class RecursiveFtpTest : public ::testing::Test {
 protected:
  RecursiveFtpTest() : m_env(m_dir.path() / "env") {
    fs::create_directories(root() / "pub" / "sub");
    fs::create_directories(root() / "pub" / "skip");
    fs::create_directories(saveDir());
    // EXPECT is used instead of ASSERT because a fatal assertion returns from the function, which
    // a constructor does not permit.
    EXPECT_TRUE(writeFile(root() / "pub" / "a.txt", "alpha\n"));
    EXPECT_TRUE(writeFile(root() / "pub" / "b.dat", "bravo\n"));
    EXPECT_TRUE(writeFile(root() / "pub" / "sub" / "c d.txt", "charlie\n"));
    EXPECT_TRUE(writeFile(root() / "pub" / "skip" / "e.txt", "echo\n"));
    // A name that puts a line of its own into the listing, naming the parent directory.
    EXPECT_TRUE(writeFile(root() / "pub" / "evil\n-rw-r--r--   1 o g 5 Jan 01  2020 ..", "evil\n"));
    // One link leads out of the served tree and the other to a file beside it, so cases can tell
    // skipping from retrieving.
    fs::create_symlink("/etc/passwd", root() / "pub" / "outside-link");
    fs::create_symlink("a.txt", root() / "pub" / "inside-link");
  }

  void SetUp() override {
    m_ftp = std::make_unique<FtpServer>(root());
    ASSERT_TRUE(m_ftp->start());
  }

  [[nodiscard]] fs::path root() const { return m_dir.path() / "ftproot"; }
  [[nodiscard]] fs::path saveDir() const { return m_dir.path() / "outer" / "save"; }
  [[nodiscard]] std::string host() const { return "127.0.0.1:" + std::to_string(m_ftp->port()); }

  // Runs the worker on one path of the server, with one try and a short timeout, and returns the
  // finished run. The exit status is not checked here, since a case may expect a failure.
  ProgramRun fetch(std::vector<std::string> options, const std::string& path) {
    std::vector<std::string> argv{
      (progDir() / "worker" / "wget").string(), "-t", "1", "-T", "10", "-P", saveDir().string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(m_ftp->url(path));
    ProgramRun run = runProgram(argv, std::chrono::seconds(60));
    EXPECT_FALSE(run.timedOut);
    return run;
  }

  void expectOnlyTheSaveDirectory() const {
    // The save directory must be the sole entry of its parent. A name that stepped upwards would
    // leave a second one there.
    for (const auto& entry : fs::directory_iterator(m_dir.path() / "outer"))
      EXPECT_EQ(entry.path(), saveDir()) << entry.path();
  }

  TempDir m_dir{"pullvex-recursive-ftp"};
  PullvexEnvOverride m_env;
  std::unique_ptr<FtpServer> m_ftp;
};

TEST_F(RecursiveFtpTest, TreeWithoutSymlinksOrHostileNames) {
  const ProgramRun run = fetch({"-r", "-l", "0"}, "/pub/");
  std::set<std::string> names;
  // Names are enough here; the one file with a blank in its name is read below to check its
  // content.
  for (const auto& [name, hash] : filesUnder(saveDir())) names.insert(name);
  const std::string h = host() + "/pub/";
  EXPECT_TRUE(names.count(h + "a.txt") && names.count(h + "b.dat") && names.count(h + "sub/c d.txt") &&
              names.count(h + "skip/e.txt"))
    << run.stderrText;
  EXPECT_FALSE(names.count(h + "outside-link")) << run.stderrText;
  // The directory listing is saved while the crawl needs it and has to be removed afterwards,
  // unless -nr asks to keep it.
  EXPECT_FALSE(names.count(h + ".listing"));
  EXPECT_EQ(readFile(saveDir() / host() / "pub" / "sub" / "c d.txt"), "charlie\n");
  EXPECT_NE(run.stderrText.find("Symlinks not supported, skipping symlink"), std::string::npos) << run.stderrText;
  expectOnlyTheSaveDirectory();
}

TEST_F(RecursiveFtpTest, SkippedSymlinkAndRemovedListingReported) {
  const std::vector<std::string> args{"-t", "1", "-P", saveDir().string(), "-r", m_ftp->url("/pub/")};
  const WorkerReports run = runWorkerWithPullvex(args, {});
  // The skipped link is reported by its bare name, the removed listing by its full local path.
  EXPECT_TRUE(run.has(217, "outside-link")) << run.dump();
  EXPECT_TRUE(run.has(207, (saveDir() / host() / "pub" / ".listing").string())) << run.dump();
  EXPECT_EQ(run.lastKind(), 999) << run.dump();
}

TEST_F(RecursiveFtpTest, ExcludedDirectoryKeptListingsAndRetrievedSymlinks) {
  // -nr keeps the .listing files, and --retr-symlinks has the file behind a link fetched under the
  // link's name.
  const ProgramRun run = fetch({"-r", "-l", "0", "-X", "/pub/skip", "-nr", "--retr-symlinks"}, "/pub/");
  const FileSet files = filesUnder(saveDir());
  const std::string h = host() + "/pub/";
  EXPECT_FALSE(files.count(h + "skip/e.txt"));
  EXPECT_TRUE(files.count(h + ".listing"));
  EXPECT_TRUE(files.count(h + "inside-link")) << run.stderrText;
  EXPECT_NE(run.stderrText.find("Not descending to \"/pub/skip\""), std::string::npos) << run.stderrText;
  expectOnlyTheSaveDirectory();
}

TEST_F(RecursiveFtpTest, GlobbingOnAndOff) {
  const ProgramRun on = fetch({"-g", "on"}, "/pub/*.txt");
  // Without -r the pattern applies to /pub alone, so "c d.txt" in the subdirectory is not taken,
  // and the match is saved without host or directory names.
  EXPECT_EQ(filesUnder(saveDir()), (FileSet{{"a.txt", sha256OfFile(root() / "pub" / "a.txt")}})) << on.stderrText;
  fs::remove_all(saveDir());
  // A pattern that matches nothing is expected to be named in the log.
  const ProgramRun none = fetch({"-g", "on"}, "/pub/*.none");
  EXPECT_NE(none.stderrText.find("No matches on pattern \"*.none\""), std::string::npos) << none.stderrText;
  const ProgramRun off = fetch({"-g", "off"}, "/pub/*.txt");
  EXPECT_NE(off.exitStatus, 0);  // taken as a name, and there is no such file
  expectOnlyTheSaveDirectory();
}

}  // namespace
}  // namespace pullvex::test
