// SPDX-License-Identifier: GPL-3.0-or-later
// The worker against servers that answer badly or try to learn what is not theirs:
// headers that must not follow a redirection, answers that are not valid HTTP, FTP
// servers that answer one command more than once or stop answering.
#include "worker/worker_test_fixture.h"

namespace pullvex::test {
namespace {

using worker::Kind;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the worker against servers that misbehave and checks what they were sent, what is left on
// disk and how the run ended. Each test sets up its servers, runs the worker through
// runWorkerWithPullvex and then compares request heads or access logs, the save directory and the
// reports. The servers share one address and differ by port, so the port alone makes another
// server here. Server logs grow over a whole test while the save directory is cleared between
// cases, so the checks inside loops take care to look at the current case.
class WorkerHostileServerTest : public WorkerTest {};

// Looks for a piece of text in reports of whatever kind, where WorkerReports::has wants the kind
// and the exact text. It suits messages whose wording matters but whose kind or surrounding words
// do not.
bool anyReportHas(const WorkerReports& result, const std::string& text) {
  for (const auto& report : result.reports)
    if (report.reportText.find(text) != std::string::npos) return true;
  return false;
}

TEST_F(WorkerHostileServerTest, UserCredentialHeadersStayWithTheirOrigin) {
  // The same bytes are served by both servers, so the file alone does not show where it came from;
  // the logs and request heads do. The path /away/file.bin on nginx redirects to /file.bin on the
  // other server.
  ASSERT_TRUE(writeFile(docRoot() / "file.bin", "the bytes"));
  FaultServer other;
  ASSERT_TRUE(other.start());
  other.setRoute("/file.bin", {.body = "the bytes"});
  NginxServer nginx(docRoot(), {.awayBase = other.url("")});
  ASSERT_TRUE(nginx.start()) << nginx.errorLog();
  // The lower-case cookie checks that names are compared without regard to case. X-Keep is the
  // counterpart: it must reach the other server, which shows that the user's headers are not
  // simply dropped as a whole.
  const std::vector<std::string> headers{"--header", "Authorization: Bearer tok",
                                         "--header", "cookie: a=b",
                                         "--header", "Proxy-Authorization: Basic cHJveHk6cHc=",
                                         "--header", "X-Keep: 1"};

  auto args = headers;
  args.push_back(nginx.url("/away/file.bin"));
  const auto away = runWorkerWithPullvex(profileArgs(args), {});
  ASSERT_EQ(away.run.exitStatus, 0) << away.dump();
  EXPECT_EQ(readFile(saveDir() / "file.bin"), "the bytes");
  // The server the user named must have got the credentials, or their absence at the other one
  // would prove nothing.
  EXPECT_NE(nginx.accessLog().find("auth=Bearer tok"), std::string::npos) << nginx.accessLog();
  EXPECT_NE(nginx.accessLog().find("cookie=a=b"), std::string::npos) << nginx.accessLog();
  ASSERT_EQ(other.requests().size(), 1u);
  const std::string head = other.requests().front();
  EXPECT_NE(head.find("X-Keep: 1"), std::string::npos) << head;
  // The search is case-sensitive, hence both spellings of cookie. Bearer catches the token even if
  // it travelled under another header name.
  for (const char* name : {"Authorization", "cookie", "Cookie", "Proxy-Authorization", "Bearer"})
    EXPECT_EQ(head.find(name), std::string::npos) << name << "\n" << head;

  // A redirection within the origin keeps them.
  fs::remove(saveDir() / "file.bin");
  args = headers;
  args.push_back(nginx.url("/redirect/file.bin"));
  const auto within = runWorkerWithPullvex(profileArgs(args), {});
  ASSERT_EQ(within.run.exitStatus, 0) << within.dump();
  const std::string log = nginx.accessLog();
  // The first run asked nginx only for /away/file.bin, so this entry is the redirected request of
  // the second run. The token is searched for from here on, because earlier entries in the same
  // log hold it too.
  const auto redirected = log.find("GET /file.bin 200");
  ASSERT_NE(redirected, std::string::npos) << log;
  EXPECT_NE(log.find("auth=Bearer tok", redirected), std::string::npos) << log;
}

// A header name with a blank or tab in it would pass the filter above while a server may
// still read it as Authorization: the worker refuses it before any request.
TEST_F(WorkerHostileServerTest, AHeaderNameWithABlankOrTabIsRefused) {
  FaultServer other;
  ASSERT_TRUE(other.start());
  other.setRoute("/file.bin", {.body = "the bytes"});
  NginxServer nginx(docRoot(), {.awayBase = other.url("")});
  ASSERT_TRUE(nginx.start()) << nginx.errorLog();
  // The blank or tab stands before the name, or between the name and the colon. Each of these must
  // be refused, not trimmed and sent.
  for (const char* header :
       {" Authorization: Bearer tok", "Authorization\t: Bearer tok", "Authorization : Bearer tok"}) {
    SCOPED_TRACE(header);
    const auto result = runWorkerWithPullvex(profileArgs({"--header", header, nginx.url("/away/file.bin")}), {});
    EXPECT_NE(result.run.exitStatus, 0) << result.dump();
    EXPECT_TRUE(anyReportHas(result, "refusing a header whose name holds a blank or tab")) << result.dump();
    // Both servers live through the whole loop, so these two checks cover the passes before this
    // one as well: a request that leaked once also fails the later cases.
    EXPECT_TRUE(other.requests().empty());
    EXPECT_EQ(nginx.accessLog().find("/away/file.bin"), std::string::npos) << nginx.accessLog();
  }
}

// A crawl that spans hosts (-H) takes no credentials to a server the user did not name.
TEST_F(WorkerHostileServerTest, CrawledLinksToAnotherServerGetNoCredentials) {
  FaultServer other;
  ASSERT_TRUE(other.start());
  other.setRoute("/linked.bin", {.body = "linked bytes"});
  ASSERT_TRUE(writeFile(docRoot() / "index.html",
                        "<html><body><a href=\"" + other.url("/linked.bin") + "\">x</a></body></html>"));
  NginxServer nginx(docRoot());
  ASSERT_TRUE(nginx.start()) << nginx.errorLog();
  // A depth of one is just enough to fetch the link on the start page. The credentials come in
  // both forms, as login options and as raw headers, and neither form may reach the linked server.
  const auto result = runWorkerWithPullvex(
    profileArgs({"-r", "-H", "-l", "1", "--http-user=user", "--http-passwd=secret", "--header",
                 "Authorization: Bearer tok", "--header", "Cookie: a=b", nginx.url("/index.html")}),
    {});
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  // Shows that the cookie was in use at all in this run, so that its absence at the other server
  // means something.
  EXPECT_NE(nginx.accessLog().find("cookie=a=b"), std::string::npos) << nginx.accessLog();
  // A recursive run stores files under a directory per server, named by host and port, which keeps
  // the two servers apart here.
  EXPECT_EQ(readFile(saveDir() / ("127.0.0.1:" + std::to_string(other.port())) / "linked.bin"), "linked bytes")
    << result.dump();
  // Without a recorded request the loop below would check nothing and pass.
  ASSERT_FALSE(other.requests().empty());
  for (const std::string& head : other.requests())
    for (const char* name : {"Authorization", "Cookie", "Bearer"})
      EXPECT_EQ(head.find(name), std::string::npos) << name << "\n" << head;
}

// The starts of a crawl are the user's URLs wherever they were given: their server
// gets the credentials for the start and the pages found on it, another server none.
TEST_F(WorkerHostileServerTest, CrawlStartsFromTheCommandLineOrTheInputFileGetTheCredentials) {
  FaultServer other;
  ASSERT_TRUE(other.start());
  other.setRoute("/linked.bin", {.body = "linked bytes"});
  // One link stays on the start's server and one leaves it. The start is fetched below /auth/, so
  // the relative link becomes /auth/page.bin, which needs the login as well.
  ASSERT_TRUE(writeFile(docRoot() / "index.html", "<html><body><a href=\"page.bin\">p</a><a href=\"" +
                                                    other.url("/linked.bin") + "\">x</a></body></html>"));
  ASSERT_TRUE(writeFile(docRoot() / "page.bin", "page bytes"));
  NginxServer nginx(docRoot());
  ASSERT_TRUE(nginx.start()) << nginx.errorLog();
  const std::string start = nginx.url("/auth/index.html");
  // Cuts the scheme off the URL and puts it back with the login between it and the host.
  const std::string startWithUser = "http://user:secret@" + start.substr(std::string("http://").size());
  const std::vector<std::string> userOptions{"--http-user=user", "--http-passwd=secret"};
  const std::vector<std::string> headers{"--header", "Cookie: a=b"};
  struct Case {
    std::string name;
    bool fromInputFile;
    std::string url;
    std::vector<std::string> options;
  };
  // Each place a start can come from is paired with each way to give the login. The cases with the
  // login in the URL also pass a Cookie header, so a user's header is covered for both places too.
  const std::vector<Case> cases{
    {"command line, --http-user", false, start, userOptions},
    {"input file, --http-user", true, start, userOptions},
    {"command line, user in the URL", false, startWithUser, headers},
    {"input file, user in the URL", true, startWithUser, headers},
  };
  const fs::path list = dir().path() / "starts.txt";
  const fs::path hostDir = saveDir() / ("127.0.0.1:" + std::to_string(nginx.port()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"-r", "-H", "-l", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (c.fromInputFile) {
      ASSERT_TRUE(writeFile(list, c.url + "\n"));
      args.insert(args.end(), {"-i", list.string()});
    } else {
      args.push_back(c.url);
    }
    // The other server keeps its requests over the four cases. The count taken before the run
    // marks where this case's requests begin: if it is 2, the loop below judges index 2 onwards,
    // and there must be at least one.
    const std::size_t otherSeen = other.requests().size();
    const auto result = runWorkerWithPullvex(profileArgs(args), {});
    EXPECT_EQ(result.run.exitStatus, 0) << result.dump() << nginx.accessLog();
    EXPECT_EQ(readFile(hostDir / "auth" / "page.bin"), "page bytes") << result.dump() << nginx.accessLog();
    const auto otherRequests = other.requests();
    ASSERT_GT(otherRequests.size(), otherSeen) << result.dump();
    for (std::size_t i = otherSeen; i < otherRequests.size(); ++i)
      for (const char* name : {"Authorization", "Cookie"})
        EXPECT_EQ(otherRequests[i].find(name), std::string::npos) << name << "\n" << otherRequests[i];
    // The next case starts from an empty directory, so a page.bin it finds cannot be a leftover of
    // this one.
    fs::remove_all(saveDir());
    fs::create_directories(saveDir());
  }
  // Only the two cases with the login in the URL send this cookie, so one check after the loop is
  // enough to show that it reached the start's server.
  EXPECT_NE(nginx.accessLog().find("cookie=a=b"), std::string::npos) << nginx.accessLog();
}

// A crawl's file that is cut short leaves nothing new behind: a fresh name stays free,
// a file an earlier run saved keeps its bytes.
TEST_F(WorkerHostileServerTest, ACrawlFileCutShortLeavesNoPartialFile) {
  FaultServer other;
  ASSERT_TRUE(other.start());
  // The body has 4000 bytes but the server stops after 1000, so the worker sees a transfer that
  // began well and then ended early.
  other.setRoute("/cut.bin", {.body = std::string(4000, 'c'), .fault = Fault::ShortBody, .at = 1000});
  other.setRoute("/whole.bin", {.body = "whole bytes"});
  // The cut file is linked before the whole one, so whole.bin also shows that the crawl goes on
  // after a failed file.
  ASSERT_TRUE(writeFile(docRoot() / "index.html", "<html><body><a href=\"" + other.url("/cut.bin") +
                                                    "\">c</a><a href=\"" + other.url("/whole.bin") +
                                                    "\">w</a></body></html>"));
  NginxServer nginx(docRoot());
  ASSERT_TRUE(nginx.start()) << nginx.errorLog();
  const fs::path otherDir = saveDir() / ("127.0.0.1:" + std::to_string(other.port()));
  for (const bool earlierFile : {false, true}) {
    SCOPED_TRACE(earlierFile ? "an earlier run's file" : "a free name");
    if (earlierFile) {
      fs::create_directories(otherDir);
      ASSERT_TRUE(writeFile(otherDir / "cut.bin", "earlier bytes"));
    }
    // With a single try the cut file stays failed. The exit status is left open here; what counts
    // is what lies on disk afterwards.
    const auto result =
      runWorkerWithPullvex(profileArgs({"-r", "-H", "-l", "1", "-t", "1", nginx.url("/index.html")}), {});
    EXPECT_EQ(readFile(otherDir / "whole.bin"), "whole bytes") << result.dump();
    if (earlierFile) {
      EXPECT_EQ(readFile(otherDir / "cut.bin"), "earlier bytes") << result.dump();
    } else {
      EXPECT_FALSE(fs::exists(otherDir / "cut.bin")) << result.dump();
    }
    // Looking at cut.bin alone would miss a partial body left under a working name, so names that
    // hold pvtmp are ruled out too. The directory exists in both passes, since whole.bin was saved
    // into it.
    for (const auto& entry : fs::directory_iterator(otherDir))
      EXPECT_EQ(entry.path().filename().string().find("pvtmp"), std::string::npos) << entry.path();
    fs::remove_all(saveDir());
    fs::create_directories(saveDir());
  }
}

TEST_F(WorkerHostileServerTest, AnswersThatAreNotValidHttpAreRefused) {
  FaultServer faults;
  ASSERT_TRUE(faults.start());
  struct Case {
    std::string name;
    std::string answer;
    // Follows Wget's exit statuses: 8 for an error answer from the server, 4 for a network
    // failure, 0 for success.
    int exitStatus;
  };
  // The body is 12 bytes long, so 12 is the true length: the first case claims 5 and 12 at once,
  // while the last one says 12 three times, over two lines and in a list, and must be accepted.
  const std::string end = "Connection: close\r\n\r\nhello world!";
  const std::vector<Case> cases{
    {"disagreeing lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 12\r\n" + end, 8},
    {"a length with letters", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n" + end, 8},
    // libcurl refuses this one itself, as a garbled answer worth another try.
    {"a negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n" + end, 4},
    {"a header line of 1 MiB",
     "HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\nContent-Length: 12\r\n" + end, 8},
    {"agreeing lengths", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nContent-Length: 12, 12\r\n" + end, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index makes the path, from /0/file.bin to /4/file.bin, so each case has its own
    // route while the saved name stays the same. The subtraction works only because c is a
    // reference into the vector; with a copy it would be meaningless.
    const std::string path = "/" + std::to_string(&c - cases.data()) + "/file.bin";
    // With Fault::Raw the body is the complete answer, status line and headers included, which
    // lets a case send header lines that contradict each other.
    faults.setRoute(path, {.body = c.answer, .fault = Fault::Raw});
    const auto result = runWorkerWithPullvex(profileArgs({faults.url(path)}), {});
    EXPECT_EQ(result.run.exitStatus, c.exitStatus) << result.dump();
    // The header line of 1 MiB must be refused as a bad answer and not come out as a failed
    // allocation.
    EXPECT_FALSE(anyReportHas(result, "Out of memory")) << result.dump();
    if (c.exitStatus == 0) {
      EXPECT_EQ(readFile(saveDir() / "file.bin"), "hello world!");
      fs::remove(saveDir() / "file.bin");
    } else {
      EXPECT_EQ(result.lastKind(), k(Kind::Failed));
      // Not even an empty file may stay behind, because the answer is refused before its body
      // counts as a download.
      EXPECT_TRUE(fs::is_empty(saveDir()));
    }
  }
}

// pyftpdlib answers an overlong command line once per 2 KiB piece, as the servers that
// desynchronised the reused control connection did.
TEST_F(WorkerHostileServerTest, FtpErrorRepliesLeaveLaterFilesIntact) {
  FtpServer ftp(docRoot());
  ASSERT_TRUE(ftp.start()) << ftp.log();
  servePattern("after.bin", 3000);
  servePattern("last.bin", 2000);
  // The two modes open the data connection from opposite ends, so each gets its own run over the
  // same four files.
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    std::vector<std::string> args;
    if (passive) args.push_back("--passive-ftp");
    // Failing and good names alternate. A command with a 5000-letter name makes three pieces of 2
    // KiB and so brings several error replies; if one were taken as the answer to a later command,
    // after.bin would come out wrong. The plain missing file then does the same for last.bin.
    for (const std::string& path : {"/" + std::string(5000, 'n') + ".bin", std::string("/after.bin"),
                                    std::string("/missing.bin"), std::string("/last.bin")})
      args.push_back(ftp.url(path));
    const auto result = runWorkerWithPullvex(profileArgs(args), {});
    EXPECT_EQ(sha256OfFile(saveDir() / "after.bin"), sha256OfPattern(0, 3000)) << result.dump();
    EXPECT_EQ(sha256OfFile(saveDir() / "last.bin"), sha256OfPattern(0, 2000)) << result.dump();
    EXPECT_TRUE(result.has(k(Kind::FtpNoSuchFile), "missing.bin")) << result.dump();
    EXPECT_FALSE(anyReportHas(result, "inet_ntop")) << result.dump();
    // One failed file makes the whole run end as failed, although the last file arrived intact.
    EXPECT_EQ(result.lastKind(), k(Kind::Failed));
    fs::remove(saveDir() / "after.bin");
    fs::remove(saveDir() / "last.bin");
  }
}

// A server that stops answering its control connection is a stalled transfer: -T ends
// each try, and -t tries again, instead of libcurl's two minutes a reply.
TEST_F(WorkerHostileServerTest, AnFtpServerThatStopsAnsweringTimesOutEachTry) {
  servePattern("file.bin", 3000);
  // libcurl sends PWD early in a session and SIZE shortly before it asks for the file, so the
  // silence falls on two different waits.
  for (const char* command : {"PWD", "SIZE"}) {
    SCOPED_TRACE(command);
    FtpServer ftp(docRoot(), {.silentCommands = {command}});
    ASSERT_TRUE(ftp.start()) << ftp.log();
    // Two tries of one second each fit easily into the 60 s given to the run. That bound is
    // shorter than libcurl's own wait for a reply, so a worker that ignored -T would be stopped
    // before it could report that it gives up.
    const auto result = runWorkerWithPullvex(
      with(with(profileArgs({"--passive-ftp", ftp.url("/file.bin")}), "-t", "2"), "-T", "1"), {}, 60s);
    EXPECT_TRUE(result.has(k(Kind::Retrying))) << result.dump();
    EXPECT_TRUE(result.has(k(Kind::GivingUp))) << result.dump();
    EXPECT_EQ(result.lastKind(), k(Kind::Failed)) << result.dump();
    EXPECT_FALSE(fs::exists(saveDir() / "file.bin"));
  }
}

}  // namespace
}  // namespace pullvex::test
