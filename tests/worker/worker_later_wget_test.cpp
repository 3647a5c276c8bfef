// SPDX-License-Identifier: GPL-3.0-or-later
// Options of later wget releases that command-line users rely on, each case run beside
// the system's wget on the same server: the same files and the same exit status.
#include <sys/time.h>

#include "worker/worker_test_fixture.h"

namespace pullvex::test {
namespace {

using worker::Kind;
namespace fs = std::filesystem;

class WorkerLaterWgetTest : public WorkerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx.start()) << nginx.errorLog();
    ASSERT_TRUE(faults.start());
  }

  // A fresh folder for wget's side of a case.
  [[nodiscard]] fs::path wgetDir() const {
    const fs::path place = dir().path() / "wget";
    fs::remove_all(place);
    fs::create_directories(place);
    return place;
  }

  NginxServer nginx{docRoot()};
  FaultServer faults;
};

// Sets a file's modification time.
bool setModified(const fs::path& file, std::time_t seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  return utimes(file.c_str(), times) == 0;
}

// --max-redirect bounds the redirections of one URL; 20 unless set.
TEST_F(WorkerLaterWgetTest, MaxRedirectBoundsTheRedirectionsOfOneUrl) {
  servePattern("file.bin", 700);
  struct Case {
    std::vector<std::string> options;
    std::string path;
    int exitStatus;
  };
  const std::vector<Case> cases{
    {{}, "/chain/9/file.bin", 0},
    {{"--max-redirect=10"}, "/chain/9/file.bin", 0},
    {{"--max-redirect", "3"}, "/chain/2/file.bin", 0},
    {{"--max-redirect=2"}, "/chain/2/file.bin", 8},
    {{"--max-redirect=0"}, "/redirect/file.bin", 8},
    {{"--max-redirect=0"}, "/file.bin", 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(nginx.url(c.path));
    SCOPED_TRACE(args.front() + " " + c.path);
    const auto worker = runWorkerWithPullvex(profileArgs(args), {});
    EXPECT_EQ(worker.run.exitStatus, c.exitStatus) << worker.dump();
    EXPECT_EQ(fs::exists(saveDir() / "file.bin"), c.exitStatus == 0);
    if (c.exitStatus != 0) EXPECT_TRUE(worker.has(k(Kind::RedirectsExceeded))) << worker.dump();
    fs::remove(saveDir() / "file.bin");

    const fs::path theirs = wgetDir();
    const ProgramRun wget = runSystemWget(args, theirs);
    EXPECT_EQ(wget.exitStatus, c.exitStatus) << wget.stderrText;
    EXPECT_EQ(fs::exists(theirs / "file.bin"), c.exitStatus == 0);
  }
  EXPECT_NE(runWorkerAlone({"--max-redirect=inf", nginx.url("/file.bin")}).exitStatus, 0);
}

// -N asks with If-Modified-Since in the one GET: a 304 keeps the local copy, and so does
// a whole file no newer and as long from a server that ignored the question.
TEST_F(WorkerLaterWgetTest, TimestampingAsksIfModifiedSince) {
  const std::time_t localTime = 1000000000;  // Sun, 09 Sep 2001 01:46:40 GMT
  const std::string local = "local copy";
  const std::string remote = patternBytes(0, 900);
  struct Case {
    std::string name;
    FaultRoute route;
    bool keeps;  // the local copy stays
  };
  const std::vector<Case> cases{
    {"304", {.body = "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n", .fault = Fault::Raw}, true},
    {"ignored, older, as long",
     {.body = std::string(local.size(), 'x'), .lastModified = "Sat, 01 Jan 2000 00:00:00 GMT"},
     true},
    {"ignored, the same time",
     {.body = std::string(local.size(), 'x'), .lastModified = "Sun, 09 Sep 2001 01:46:40 GMT"},
     true},
    {"ignored, older, longer", {.body = remote, .lastModified = "Sat, 01 Jan 2000 00:00:00 GMT"}, false},
    {"newer", {.body = remote, .lastModified = "Sat, 01 Jan 2030 00:00:00 GMT"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/" + std::to_string(&c - cases.data()) + "/file.bin";
    faults.setRoute(path, c.route);
    const std::string expected = c.keeps ? local : c.route.body;
    ASSERT_TRUE(writeFile(saveDir() / "file.bin", local));
    ASSERT_TRUE(setModified(saveDir() / "file.bin", localTime));
    const std::size_t before = faults.requests().size();
    const auto worker = runWorkerWithPullvex(profileArgs({"-N", faults.url(path)}), {});
    EXPECT_EQ(worker.run.exitStatus, 0) << worker.dump();
    EXPECT_EQ(readFile(saveDir() / "file.bin"), expected);
    EXPECT_EQ(worker.has(k(Kind::NotNewer)), c.keeps) << worker.dump();
    const std::vector<std::string> heads = faults.requests();
    ASSERT_EQ(heads.size(), before + 1) << "one GET, no HEAD before it";
    EXPECT_EQ(heads.back().rfind("GET ", 0), 0u) << heads.back();
    EXPECT_NE(heads.back().find("If-Modified-Since: Sun, 09 Sep 2001 01:46:40 GMT"), std::string::npos) << heads.back();

    const fs::path theirs = wgetDir();
    ASSERT_TRUE(writeFile(theirs / "file.bin", local));
    ASSERT_TRUE(setModified(theirs / "file.bin", localTime));
    const ProgramRun wget = runSystemWget({"-N", faults.url(path)}, theirs);
    EXPECT_EQ(wget.exitStatus, 0) << wget.stderrText;
    EXPECT_EQ(readFile(theirs / "file.bin"), expected);
  }

  // nginx answers 304 to the time it gave, and no request is made without a local copy.
  servePattern("real.bin", 1500);
  const auto first = runWorkerWithPullvex(profileArgs({"-N", nginx.url("/real.bin")}), {});
  EXPECT_EQ(first.run.exitStatus, 0) << first.dump();
  EXPECT_FALSE(first.has(k(Kind::NotNewer))) << first.dump();
  const auto again = runWorkerWithPullvex(profileArgs({"-N", nginx.url("/real.bin")}), {});
  EXPECT_EQ(again.run.exitStatus, 0) << again.dump();
  EXPECT_TRUE(again.has(k(Kind::NotNewer))) << again.dump();
  EXPECT_NE(nginx.accessLog().find("GET /real.bin 304"), std::string::npos) << nginx.accessLog();
  EXPECT_EQ(readFile(saveDir() / "real.bin"), patternBytes(0, 1500));
}

}  // namespace
}  // namespace pullvex::test
