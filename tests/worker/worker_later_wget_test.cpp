// SPDX-License-Identifier: GPL-3.0-or-later
// Options of later wget releases that command-line users rely on, each case run beside
// the system's wget on the same server: the same files and the same exit status.
#include "worker/worker_test_fixture.h"

namespace pullvex::test {
namespace {

using worker::Kind;
namespace fs = std::filesystem;

class WorkerLaterWgetTest : public WorkerTest {
 protected:
  void SetUp() override { ASSERT_TRUE(nginx.start()) << nginx.errorLog(); }

  // A fresh folder for wget's side of a case.
  [[nodiscard]] fs::path wgetDir() const {
    const fs::path place = dir().path() / "wget";
    fs::remove_all(place);
    fs::create_directories(place);
    return place;
  }

  NginxServer nginx{docRoot()};
};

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

}  // namespace
}  // namespace pullvex::test
