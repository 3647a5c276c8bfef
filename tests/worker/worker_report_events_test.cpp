// SPDX-License-Identifier: GPL-3.0-or-later
// Events that have their own report kinds besides the transfer: unusable cookie files,
// proxy texts and URL-file lines, wildcards in an HTTP URL, and FTP's SIZE.
#include "worker/ftp_index.h"
#include "worker/worker_test_fixture.h"

namespace pullvex::test {
namespace {

using worker::Kind;
namespace fs = std::filesystem;

// The HTTP tests share one nginx and a file.bin of 5000 bytes. Tests that need FTP start their own
// server on the same document root, so the same file can be fetched both ways.
class WorkerReportEventsTest : public WorkerTest {
 protected:
  void SetUp() override {
    (void)servePattern("file.bin", 5000);
    ASSERT_TRUE(nginx.start());
  }
  NginxServer nginx{docRoot()};
};

TEST_F(WorkerReportEventsTest, UnreadableCookieFilesAreSaidAndTheDownloadGoesOn) {
  const fs::path missing = dir().path() / "none.txt";
  // The parent directory nodir is never created, so saving the jar fails for any user, root
  // included.
  const fs::path unwritable = dir().path() / "nodir" / "jar.txt";
  const auto result = runWorkerWithPullvex(
    profileArgs({"--load-cookies", missing.string(), "--save-cookies", unwritable.string(), nginx.url("/file.bin")}),
    {});
  // The file and the reason come as two reports. The space after the path belongs to the expected
  // text.
  EXPECT_TRUE(result.has(k(Kind::CookiesLoadFile), missing.string() + " ")) << result.dump();
  EXPECT_TRUE(result.has(k(Kind::CookiesLoadReason), "No such file or directory")) << result.dump();
  EXPECT_TRUE(result.has(k(Kind::CookiesSaveFile), unwritable.string() + " ")) << result.dump();
  // Both cookie problems are only messages: they leave the result of the run a success.
  EXPECT_EQ(result.lastKind(), k(Kind::Succeeded)) << result.dump();
}

TEST_F(WorkerReportEventsTest, AProxyTextLibcurlCannotUseFailsBeforeAnyRequest) {
  struct Case {
    std::string proxy;
    Kind said;
  };
  // Port 99999 is above the highest TCP port, 65535. The second text is well formed but names an
  // ftp proxy. The two must give different kinds, so that the user can tell a broken address from
  // an unsuitable one.
  for (const Case& c :
       {Case{"http://127.0.0.1:99999", Kind::ProxyUrlError}, Case{"ftp://127.0.0.1:21", Kind::ProxyNotHttp}}) {
    SCOPED_TRACE(c.proxy);
    HandshakeReply reply;
    // The proxy reaches the worker in the handshake reply, not on the command line. The -Y on
    // below replaces the profile's off, without which the text would not matter.
    reply.proxyText = c.proxy;
    const auto result = runWorkerWithPullvex(with(profileArgs({nginx.url("/file.bin")}), "-Y", "on"), reply);
    EXPECT_TRUE(result.has(k(c.said))) << result.dump();
    // No StartedUrl means the proxy text was judged before the worker turned to the URL at all.
    EXPECT_FALSE(result.has(k(Kind::StartedUrl))) << result.dump();
    EXPECT_EQ(result.lastKind(), k(Kind::Failed)) << result.dump();
  }
}

TEST_F(WorkerReportEventsTest, ARelativeLineWithoutABaseIsSaidAndFailsTheRun) {
  const fs::path urls = dir().path() / "urls.txt";
  // The first line has neither scheme nor host, and no base is given to complete it. The second
  // line is a full URL that works.
  ASSERT_TRUE(writeFile(urls, "page.html\n" + nginx.url("/file.bin") + "\n"));
  const auto result = runWorkerWithPullvex(profileArgs({"-i", urls.string()}), {});
  EXPECT_TRUE(result.has(k(Kind::IncompleteLink), "page.html: ")) << result.dump();
  EXPECT_TRUE(result.has(k(Kind::SavedAs), saved("file.bin"))) << result.dump();
  // One bad line does not stop the list, since file.bin is saved, but it still decides the result
  // of the whole run.
  EXPECT_EQ(result.lastKind(), k(Kind::Failed)) << result.dump();
}

TEST_F(WorkerReportEventsTest, AnHtmlInputFileThatCannotBeReadIsSaid) {
  const fs::path missing = dir().path() / "links.html";
  // -F has the input file read as HTML, which is why its absence is reported with the Html kinds.
  // The file name and the system's reason again come separately.
  const auto result = runWorkerWithPullvex(profileArgs({"-F", "-i", missing.string()}), {});
  EXPECT_TRUE(result.has(k(Kind::HtmlLoadError), missing.string())) << result.dump();
  EXPECT_TRUE(result.has(k(Kind::HtmlLoadReason), "No such file or directory")) << result.dump();
  EXPECT_EQ(result.lastKind(), k(Kind::Failed)) << result.dump();
}

TEST_F(WorkerReportEventsTest, WildcardsInAnHttpUrlAreWarnedAbout) {
  // The star stands in the URL and -g is switched on, and only the warning is checked, not how the
  // download ends. The second run has neither: a plain name, and -g off from the profile.
  const auto result = runWorkerWithPullvex(with(profileArgs({nginx.url("/fi*.bin")}), "-g", "on"), {});
  EXPECT_TRUE(result.has(k(Kind::HttpWildcards))) << result.dump();
  const auto plain = runWorkerWithPullvex(profileArgs({nginx.url("/file.bin")}), {});
  EXPECT_FALSE(plain.has(k(Kind::HttpWildcards))) << plain.dump();
}

TEST_F(WorkerReportEventsTest, FtpSizeSetsTheLengthAndTheFileEndsWithFtpKinds) {
  FtpServer ftp{docRoot()};
  ASSERT_TRUE(ftp.start());
  const auto result = runWorkerWithPullvex(profileArgs({ftp.url("/file.bin")}), {});
  EXPECT_TRUE(result.has(k(Kind::FtpTotalLength), "5000")) << result.dump();
  // The file lies in the directory where the login starts, so there is no directory to change to.
  EXPECT_TRUE(result.has(k(Kind::FtpCwdNotNeeded))) << result.dump();
  // Active mode (no --passive-ftp): the server's data connection is accepted.
  const auto accepted = result.text(k(Kind::FtpAccept));
  // The optional must hold a text before it is read below, so a missing report ends the test here
  // and shows the dump.
  ASSERT_TRUE(accepted.has_value()) << result.dump();
  // rfind with start position 0 tests for a prefix. The port after the colon differs from run to
  // run and is left open.
  EXPECT_EQ(accepted->rfind("127.0.0.1:", 0), 0u) << *accepted;
  EXPECT_TRUE(result.has(k(Kind::FtpDoneLength), "5000")) << result.dump();
  EXPECT_TRUE(result.has(k(Kind::FtpUrlDownloaded), ftp.url("/file.bin"))) << result.dump();
  EXPECT_EQ(result.lastKind(), k(Kind::Succeeded)) << result.dump();
}

// Names are escaped in the index; a listing of an unknown form keeps its text in it.
TEST_F(WorkerReportEventsTest, TheHtmlIndexEscapesNamesAndKeepsAnUnknownListingsText) {
  const fs::path file = dir().path() / "index.html";
  // The first line has the usual Unix listing form and the second fits no form, and that one line
  // is enough to make the expected form RawText for the whole index.
  ASSERT_TRUE(writeFile(file, "-rw-r--r--   1 u g  5 Dec 21 05:30 a&b<c>.txt\r\n<script>odd line</script>\r\n"));
  // The index writer is called directly, without a worker or a server; the URL is only text put in
  // front of the names.
  const worker::WrittenIndex index = worker::writeHtmlIndex(file, "ftp://127.0.0.1:21/pub/");
  ASSERT_TRUE(index.written) << index.error;
  EXPECT_EQ(index.form, worker::IndexForm::RawText);
  const std::string page = readFile(file);
  // The name is escaped twice in different ways. In the address & becomes %26, < becomes %3C and >
  // becomes %3E; in the visible text & and < become &amp; and &lt;, and > becomes &gt;.
  EXPECT_NE(page.find("<a href=\"ftp://127.0.0.1:21/pub/a%26b%3Cc%3E.txt\">a&amp;b&lt;c&gt;.txt</a>"),
            std::string::npos)
    << page;
  // Text taken over from the server must not turn into markup in the local page, so the tag may
  // appear only in its escaped form.
  EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
  EXPECT_NE(page.find("&lt;script&gt;odd line"), std::string::npos) << page;
}

// A crawl says which files it removes after use, by where they came from, and which
// directories it does not enter at its depth limit.
TEST_F(WorkerReportEventsTest, ACrawlSaysWhatItRemovesAndWhichDirectoriesItSkips) {
  // With -l 1 the crawl takes a.bin from tree itself, while sub lies one level deeper and has to
  // be named as skipped.
  fs::create_directories(docRoot() / "tree" / "sub");
  ASSERT_TRUE(writePatternFile(docRoot() / "tree" / "a.bin", 100));
  ASSERT_TRUE(writePatternFile(docRoot() / "tree" / "sub" / "b.bin", 100));
  ASSERT_TRUE(writeFile(docRoot() / "page.html", "<html><body>no links</body></html>"));
  FtpServer ftp{docRoot()};
  ASSERT_TRUE(ftp.start());
  // The profile already holds -l 0, so this relies on the later -l 1 taking its place.
  const auto byFtp = runWorkerWithPullvex(profileArgs({"-r", "-l", "1", "--delete-after", ftp.url("/tree/")}), {});
  EXPECT_TRUE(byFtp.has(k(Kind::SkippingDirectory), "/tree/sub")) << byFtp.dump();
  const auto removed = byFtp.text(k(Kind::FtpRemoving));
  ASSERT_TRUE(removed.has_value()) << byFtp.dump();
  EXPECT_NE(removed->find("a.bin"), std::string::npos) << *removed;
  const auto byHttp =
    runWorkerWithPullvex(profileArgs({"-r", "-l", "1", "--delete-after", nginx.url("/page.html")}), {});
  // The HTTP crawl reports its removal under another kind than the FTP crawl above, which used
  // FtpRemoving.
  const auto page = byHttp.text(k(Kind::DeleteAfterRemoving));
  ASSERT_TRUE(page.has_value()) << byHttp.dump();
  EXPECT_NE(page->find("page.html"), std::string::npos) << *page;
  // A recursive fetch saves under a directory named after the host, without the port, so this is
  // where the page would be if it had not been removed.
  EXPECT_FALSE(fs::exists(saveDir() / "127.0.0.1" / "page.html"));
}

// -k -K a second time: the first run's backup gives way to the second's, and it is said.
TEST_F(WorkerReportEventsTest, ASecondConversionWithBackupsSaysItReplacesTheOldBackup) {
  // The link is a path from the server's root, so -k has something to rewrite for local use. -K
  // keeps the page as it was before the rewrite, under the added suffix .orig.
  ASSERT_TRUE(writeFile(docRoot() / "page.html", "<html><body><a href=\"/other.html\">o</a></body></html>"));
  ASSERT_TRUE(writeFile(docRoot() / "other.html", "<html><body>other</body></html>"));
  const auto args = profileArgs({"-r", "-l", "1", "-k", "-K", nginx.url("/page.html")});
  const auto first = runWorkerWithPullvex(args, {});
  ASSERT_EQ(first.lastKind(), k(Kind::Succeeded)) << first.dump();
  // The save directory was empty before the first run, so there is no older backup to give way.
  EXPECT_FALSE(first.has(k(Kind::BackupRemoving))) << first.dump();
  // The same arguments and the same directory bring the second run upon the page.html.orig that
  // the first one left.
  const auto second = runWorkerWithPullvex(args, {});
  const auto removed = second.text(k(Kind::BackupRemoving));
  ASSERT_TRUE(removed.has_value()) << second.dump();
  EXPECT_NE(removed->find("page.html.orig"), std::string::npos) << *removed;
}

}  // namespace
}  // namespace pullvex::test
