// SPDX-License-Identifier: GPL-3.0-or-later
// The worker against nginx and the fault server: what ends up on disk (by SHA-256) and
// what Pullvex is told.
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "worker/worker_test_fixture.h"

namespace pullvex::test {
namespace {

using worker::Kind;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Checks downloads over HTTP from end to end: a test puts files below the document root or sets
// routes on the fault server, runs the worker, and compares the saved bytes, the reports and
// sometimes the request heads. Test bodies come from a pattern computed from the offset, so a
// piece from the wrong place changes the hash. The handshake reply picks the kind of run: its
// default gives a plain download, mode 10 a probe and mode 20 one segment. Runs by hand are used
// where the exit status or stderr matters. A second, smaller fixture at the end covers local names
// and --spider.
constexpr std::int64_t kTenMiB = 10 * 1024 * 1024;

// nginx serves what a test writes below the document root, and the fault server gives the answers
// a test sets with setRoute. They are started in SetUp because ASSERT macros cannot be used in a
// constructor; when one fails there, the test body is not run.
class WorkerHttpTest : public WorkerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx.start()) << nginx.errorLog();
    ASSERT_TRUE(faults.start());
  }
  NginxServer nginx{docRoot()};
  FaultServer faults;
};

TEST_F(WorkerHttpTest, PlainDownloadReportsEachStepAndEndsWith999) {
  // The five extra bytes keep the size from being a multiple of a buffer or block size, so the end
  // of the file is a short piece.
  const std::string hash = servePattern("file.bin", 3 * 1024 * 1024 + 5);
  // The delay before each reply gives the harness time to see a report that was sent too early;
  // without it sentBeforeReply would stay 0 whatever the worker did.
  const auto result = runWorkerWithPullvex(profileArgs({nginx.url("/file.bin")}), {.reportReplyDelay = 2ms});
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  EXPECT_EQ(result.sentBeforeReply, 0) << "a report was sent before the one before it was answered";
  EXPECT_EQ(sha256OfFile(saveDir() / "file.bin"), hash);
  struct stat info {};
  ASSERT_EQ(stat((saveDir() / "file.bin").c_str(), &info), 0);
  // The umask can only be read by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the file must have mode 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);  // the user's umask decides, as for any saved file
  EXPECT_TRUE(result.handshakeSeen);
  EXPECT_GT(result.hello.workerTask, 0);
  // 10 and 20 are the modes a reply uses to ask for a probe or a segment, so a worker must not
  // announce them by itself.
  EXPECT_NE(result.hello.mode, 10);
  EXPECT_NE(result.hello.mode, 20);
  for (Kind kind : {Kind::StartedAt, Kind::StartedUrl, Kind::ConnectHost, Kind::ConnectAddress, Kind::ConnectPort,
                    Kind::Connected, Kind::RequestSent, Kind::ContentType, Kind::FinishedAt, Kind::AverageSpeed})
    EXPECT_TRUE(result.has(k(kind))) << k(kind) << "\n" << result.dump();
  EXPECT_TRUE(result.has(k(Kind::StatusGotIt), "200 OK")) << result.dump();
  EXPECT_TRUE(result.has(k(Kind::TotalLength), std::to_string(3 * 1024 * 1024 + 5)));
  EXPECT_TRUE(result.has(k(Kind::SavingAs), saved("file.bin")));
  EXPECT_TRUE(result.has(k(Kind::SavedAs), saved("file.bin")));
  EXPECT_TRUE(result.has(k(Kind::BytesSoFar), std::to_string(3 * 1024 * 1024 + 5)));
  EXPECT_TRUE(result.has(k(Kind::Percent), "100"));
  // The file ends with its time, speed, name and "[bytes/total]", then the note (903)
  // before the URL column gets " downloaded", then the count and 999.
  const std::string size = std::to_string(3 * 1024 * 1024 + 5);
  const std::vector<std::pair<Kind, std::string>> ending{{Kind::SavedAs, saved("file.bin")},
                                                         {Kind::DoneBytes, size},
                                                         {Kind::DoneOfTotal, size},
                                                         {Kind::FileComplete, ""},
                                                         {Kind::UrlDownloaded, nginx.url("/file.bin")},
                                                         {Kind::FilesDownloaded, "1"},
                                                         {Kind::Succeeded, ""}};
  // The last seven reports are compared in order, counted from the end, so the number of progress
  // reports before them does not matter. This check must come first: with fewer reports the
  // unsigned subtraction below would wrap.
  ASSERT_GE(result.reports.size(), ending.size());
  const std::size_t first = result.reports.size() - ending.size();
  for (std::size_t i = 0; i < ending.size(); ++i) {
    EXPECT_EQ(result.reports[first + i].kind, k(ending[i].first)) << result.dump();
    EXPECT_EQ(result.reports[first + i].reportText, ending[i].second) << result.dump();
  }
  // 7 is the default id in HandshakeReply. The worker has to put the id it was handed into each
  // report.
  for (const auto& r : result.reports) EXPECT_EQ(r.downloadId, 7u);
}

// A transfer cut by the server at a chosen offset keeps what arrived; -c then fetches
// exactly the rest, checked by the server's 206 and Content-Range.
TEST_F(WorkerHttpTest, CutTransfersResumeToTheRightBytes) {
  const std::string hash = servePattern("big.bin", kTenMiB);
  const std::string body = patternBytes(0, kTenMiB);
  // The cuts leave nothing, one byte, half the file and all but one byte. These are the edges
  // where a resume offset is most easily wrong by one.
  for (const std::int64_t cut : {std::int64_t{0}, std::int64_t{1}, kTenMiB / 2, kTenMiB - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    fs::remove(saveDir() / "big.bin");
    // Each cut has its own route, while the last part of the path, and with it the local name,
    // stays big.bin so that the resume below finds the file.
    const std::string path = "/cut" + std::to_string(cut);
    faults.setRoute(path + "/big.bin", {.body = body, .fault = Fault::CloseAt, .at = cut});
    const auto cutRun = runWorkerWithPullvex(profileArgs({faults.url(path + "/big.bin")}), {});
    EXPECT_NE(cutRun.run.exitStatus, 0) << cutRun.dump();
    EXPECT_EQ(cutRun.lastKind(), k(Kind::Failed)) << cutRun.dump();
    EXPECT_FALSE(cutRun.has(k(Kind::Succeeded)));
    // The size is checked before the hash: what is on disk must be exactly the bytes sent, neither
    // rounded down to a buffer nor filled up.
    ASSERT_EQ(fs::file_size(saveDir() / "big.bin"), static_cast<std::uintmax_t>(cut));
    EXPECT_EQ(sha256OfFile(saveDir() / "big.bin"), sha256OfPattern(0, cut));

    // The rest comes from nginx, which serves the same 10 MiB. The final hash therefore covers a
    // file put together from two servers and shows a gap or an overlap at the seam.
    const auto resumed = runWorkerWithPullvex(profileArgs({"-c", nginx.url("/big.bin")}), {});
    ASSERT_EQ(resumed.run.exitStatus, 0) << resumed.dump();
    EXPECT_EQ(sha256OfFile(saveDir() / "big.bin"), hash);
    // A numbered copy would mean that the worker started a new file next to the partial one.
    EXPECT_FALSE(fs::exists(saveDir() / "big.bin.1"));
    // After a cut at 0 the file is empty and there is no offset to resume from, so a 206 is
    // required only above 0. For the cut in the middle, 5242880 of 10485760 bytes remain, while
    // TotalLength still names the whole file.
    if (cut > 0) {
      EXPECT_TRUE(resumed.has(k(Kind::StatusGotIt), "206 Partial Content")) << resumed.dump();
      EXPECT_TRUE(resumed.has(k(Kind::RemainingLength), std::to_string(kTenMiB - cut)));
    }
    EXPECT_TRUE(resumed.has(k(Kind::TotalLength), std::to_string(kTenMiB)));
    EXPECT_EQ(resumed.lastKind(), k(Kind::Succeeded));
  }
}

// The local copy already holds all 4096 bytes, so no byte is left to ask for. The run must count
// this as success and leave the file as it is.
TEST_F(WorkerHttpTest, ResumeOfACompleteFileFetchesNothing) {
  const std::string hash = servePattern("done.bin", 4096);
  ASSERT_TRUE(writeFile(saveDir() / "done.bin", patternBytes(0, 4096)));
  const auto result = runWorkerWithPullvex(profileArgs({"-c", nginx.url("/done.bin")}), {});
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  EXPECT_TRUE(result.has(k(Kind::AlreadyComplete))) << result.dump();
  EXPECT_EQ(sha256OfFile(saveDir() / "done.bin"), hash);
  EXPECT_EQ(result.lastKind(), k(Kind::Succeeded));
}

// A segment of a 1 GiB file: sparse, with the pattern only around the segment, so the
// test stays cheap while a wrong offset still changes the hash.
TEST_F(WorkerHttpTest, SegmentOfAOneGibFileHoldsExactlyItsBytes) {
  constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;
  // Positions in the handshake count from 1 and the last one is included. The segment therefore
  // starts at file offset first - 1 and is last - first + 1 long, here 3145728 + 77 + 1 = 3145806
  // bytes.
  constexpr std::int64_t first = 700LL * 1024 * 1024 + 12345;  // from 1
  constexpr std::int64_t last = first + 3 * 1024 * 1024 + 77;  // inclusive
  {
    const int fd = open((docRoot() / "huge.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kGiB), 0);
    // The pattern starts 1 MiB before the segment and ends 1 MiB after it. A small error in the
    // offset then picks up pattern bytes of another place and a large one picks up zeros, and both
    // change the hash.
    const std::int64_t windowStart = first - 1 - 1024 * 1024;
    const std::string window = patternBytes(windowStart, last - windowStart + 1024 * 1024);
    ASSERT_EQ(pwrite(fd, window.data(), window.size(), windowStart), static_cast<ssize_t>(window.size()));
    close(fd);
  }
  HandshakeReply reply;
  reply.mode = 20;
  reply.rangeFirst = first;
  reply.rangeLast = last;
  reply.segmentIndex = 3;
  const auto result = runWorkerWithPullvex(profileArgs({nginx.url("/huge.bin")}), reply);
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  // A segment is saved under the file's name with .block. and its index added, so segments of one
  // file do not collide in the save directory.
  const fs::path block = saveDir() / "huge.bin.block.3";
  ASSERT_TRUE(fs::exists(block));
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(block)), last - first + 1);
  EXPECT_EQ(sha256OfFile(block), sha256OfPattern(first - 1, last - first + 1));
  EXPECT_FALSE(fs::exists(saveDir() / "huge.bin"));
  EXPECT_TRUE(result.has(k(Kind::SavingAs), block.string())) << result.dump();
  // The total reported is that of the segment, not of the 1 GiB file.
  EXPECT_TRUE(result.has(k(Kind::TotalLength), std::to_string(last - first + 1)));
  // One segment does not finish the file, so the report that marks a file as complete must not
  // come, although the run itself succeeds.
  EXPECT_FALSE(result.has(k(Kind::FileComplete)));
  for (const auto& r : result.reports) EXPECT_EQ(r.segmentIndex, 3u);
  EXPECT_EQ(result.lastKind(), k(Kind::Succeeded));
}

// A segment is never filled with bytes the server did not promise for exactly its range.
TEST_F(WorkerHttpTest, SegmentRefusesWrongAnswers) {
  const std::string body = patternBytes(0, 100000);
  faults.setRoute("/whole.bin", {.body = body, .fault = Fault::IgnoreRange});
  faults.setRoute("/shifted.bin", {.body = body, .fault = Fault::WrongContentRange});
  faults.setRoute("/total.bin", {.body = body, .fault = Fault::WrongTotal});
  for (const std::string name : {"whole.bin", "shifted.bin"}) {
    SCOPED_TRACE(name);
    // Positions 1001 to 2000 are the 1000 bytes from offset 1000 to 1999. One server sends the
    // whole body in spite of that, the other names a different range.
    HandshakeReply reply{.mode = 20, .rangeFirst = 1001, .rangeLast = 2000, .segmentIndex = 1};
    const auto result = runWorkerWithPullvex(profileArgs({faults.url("/" + name)}), reply);
    EXPECT_NE(result.run.exitStatus, 0);
    EXPECT_EQ(result.lastKind(), k(Kind::Failed)) << result.dump();
    const fs::path block = saveDir() / (name + ".block.1");
    // A block that was created but never written to is accepted; one that holds bytes from the
    // wrong answer is not.
    EXPECT_TRUE(!fs::exists(block) || fs::file_size(block) == 0);
  }
  // A range that is no range is refused before anything is asked for.
  const auto backwards = runWorkerWithPullvex(profileArgs({faults.url("/whole.bin")}),
                                              {.mode = 20, .rangeFirst = 500, .rangeLast = 100, .segmentIndex = 4});
  EXPECT_EQ(backwards.lastKind(), k(Kind::Failed)) << backwards.dump();
  EXPECT_FALSE(fs::exists(saveDir() / "whole.bin.block.4"));
  // A wrong total is still the right bytes for a segment: only the range counts.
  HandshakeReply reply{.mode = 20, .rangeFirst = 1001, .rangeLast = 2000, .segmentIndex = 2};
  const auto result = runWorkerWithPullvex(profileArgs({faults.url("/total.bin")}), reply);
  EXPECT_EQ(result.run.exitStatus, 0) << result.dump();
  // The first argument is the offset counted from 0 and the second the length, so this is exactly
  // the range 1001 to 2000.
  EXPECT_EQ(sha256OfFile(saveDir() / "total.bin.block.2"), sha256OfPattern(1000, 1000));
}

// A restarted segment (always with -c) continues its block: it asks only for the bytes
// the block lacks, and drops a block whose file has changed on the server. A block its
// segment did not begin (no mark of that range's first byte) is fetched anew.
TEST_F(WorkerHttpTest, RestartedSegmentContinuesItsBlock) {
  const std::string body = patternBytes(0, 400000);
  faults.setRoute("/part.bin", {.body = body, .etag = "\"v1\""});
  // Counted from 0 this is offset 100000 to 299999, 200000 bytes in all, which gives the numbers
  // in the Range headers below.
  const HandshakeReply reply{.mode = 20, .rangeFirst = 100001, .rangeLast = 300000, .segmentIndex = 1};
  const fs::path block = saveDir() / "part.bin.block.1";
  const std::string tag = "\"v1\"";
  // The empty string stands for a block without a mark, and 1 for a block begun by a segment that
  // starts at the first byte.
  for (const std::string mark : {"", "1"}) {
    SCOPED_TRACE("block mark " + mark);
    // The filler would show in the hash if it were kept. The validator set next matches the
    // server's, so the mark alone can tell the worker that this block is not its own.
    ASSERT_TRUE(writeFile(block, std::string(12345, 'X')));
    ASSERT_EQ(setxattr(block.c_str(), "user.pullvex.validator", tag.data(), tag.size(), 0), 0);
    if (!mark.empty()) ASSERT_EQ(setxattr(block.c_str(), "user.pullvex.block", mark.data(), mark.size(), 0), 0);
    const auto foreign = runWorkerWithPullvex(profileArgs({"-c", faults.url("/part.bin")}), reply);
    ASSERT_EQ(foreign.run.exitStatus, 0) << foreign.dump();
    EXPECT_EQ(sha256OfFile(block), sha256OfPattern(100000, 200000));
    // The request has to start at the segment's own first byte; starting 12345 bytes later would
    // mean that the foreign block was continued.
    EXPECT_NE(faults.requests().back().find("Range: bytes=100000-299999"), std::string::npos)
      << faults.requests().back();
    fs::remove(block);
  }

  // This block is the segment's own: right bytes, right validator, right mark. With 12345 bytes in
  // place the request must start at 100000 + 12345 = 112345.
  ASSERT_TRUE(writeFile(block, patternBytes(100000, 12345)));
  ASSERT_EQ(setxattr(block.c_str(), "user.pullvex.validator", tag.data(), tag.size(), 0), 0);
  // The value is stored without a terminating zero, so 6 is the number of digits. It is
  // rangeFirst, counted from 1, and not the offset.
  ASSERT_EQ(setxattr(block.c_str(), "user.pullvex.block", "100001", 6, 0), 0);
  const auto resumed = runWorkerWithPullvex(profileArgs({"-c", faults.url("/part.bin")}), reply);
  ASSERT_EQ(resumed.run.exitStatus, 0) << resumed.dump();
  EXPECT_EQ(sha256OfFile(block), sha256OfPattern(100000, 200000));
  ASSERT_FALSE(faults.requests().empty());
  EXPECT_NE(faults.requests().back().find("Range: bytes=112345-299999"), std::string::npos) << faults.requests().back();
  // The count includes the bytes kept from before: it reaches 200000, not the 187655 that were
  // fetched in this run.
  EXPECT_TRUE(resumed.has(k(Kind::BytesSoFar), "200000"));

  // Now the mark is right but the validator is not the one the server sends. The first run has to
  // fail and remove the block; the next finds none and fetches the whole range, so old and new
  // bytes are never mixed.
  ASSERT_TRUE(writeFile(block, patternBytes(100000, 5000)));
  const std::string old = "\"v0\"";
  ASSERT_EQ(setxattr(block.c_str(), "user.pullvex.validator", old.data(), old.size(), 0), 0);
  ASSERT_EQ(setxattr(block.c_str(), "user.pullvex.block", "100001", 6, 0), 0);
  const auto stale = runWorkerWithPullvex(profileArgs({"-c", faults.url("/part.bin")}), reply);
  EXPECT_EQ(stale.lastKind(), k(Kind::Failed)) << stale.dump();
  EXPECT_FALSE(fs::exists(block));
  const auto fresh = runWorkerWithPullvex(profileArgs({"-c", faults.url("/part.bin")}), reply);
  ASSERT_EQ(fresh.run.exitStatus, 0) << fresh.dump();
  EXPECT_EQ(sha256OfFile(block), sha256OfPattern(100000, 200000));
}

TEST_F(WorkerHttpTest, ProbeReportsLengthThen902OrNoRanges901AndTheWholeFile) {
  const std::int64_t size = 5 * 1024 * 1024 + 3;
  (void)servePattern("seg.bin", size);
  // In mode 10 the worker finds out the length and whether ranges work, then stops without saving
  // a file.
  HandshakeReply probe{.mode = 10};
  const auto ranged = runWorkerWithPullvex(profileArgs({nginx.url("/seg.bin")}), probe);
  ASSERT_EQ(ranged.run.exitStatus, 0) << ranged.dump();
  EXPECT_TRUE(ranged.has(k(Kind::TotalLength), std::to_string(size))) << ranged.dump();
  // A probe ends with its own report in place of Succeeded, so it cannot be mistaken for a
  // finished download.
  EXPECT_EQ(ranged.lastKind(), k(Kind::ProbeDone));
  EXPECT_FALSE(ranged.has(k(Kind::Succeeded)));
  EXPECT_FALSE(ranged.has(k(Kind::BytesSoFar)));
  EXPECT_FALSE(fs::exists(saveDir() / "seg.bin"));

  // No ranges: 901, then the same worker fetches the whole file as a plain download,
  // its length reported only then (a probe's length would plan segments).
  const auto plain = runWorkerWithPullvex(profileArgs({nginx.url("/noranges/seg.bin")}), probe);
  EXPECT_EQ(plain.run.exitStatus, 0) << plain.dump();
  EXPECT_FALSE(plain.has(k(Kind::ProbeDone)));
  // Holds the position of the first report of each kind, or -1 while none was seen. Since
  // noRangesAt must be at least 0, a length that was never reported fails the comparison too.
  int noRangesAt = -1;
  int lengthAt = -1;
  for (std::size_t i = 0; i < plain.reports.size(); ++i) {
    if (plain.reports[i].kind == k(Kind::NoRanges) && noRangesAt < 0) noRangesAt = static_cast<int>(i);
    if (plain.reports[i].kind == k(Kind::TotalLength) && lengthAt < 0) lengthAt = static_cast<int>(i);
  }
  ASSERT_GE(noRangesAt, 0) << plain.dump();
  // The length may appear only once the run has turned into a plain download. Comparing the first
  // positions also catches a length that was sent early and then repeated.
  EXPECT_GT(lengthAt, noRangesAt) << plain.dump();
  EXPECT_TRUE(plain.has(k(Kind::TotalLength), std::to_string(size)));
  EXPECT_EQ(plain.lastKind(), k(Kind::Succeeded));
  EXPECT_EQ(sha256OfFile(saveDir() / "seg.bin"), sha256OfPattern(0, size));
}

// 901 means "this server sends no ranges"; a probe that got no answer at all, or an
// error page, fails with its own reason and never claims that.
TEST_F(WorkerHttpTest, AProbeWithoutAnAnswerFailsWithoutClaimingNoRanges) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(freeTcpPort()) + "/seg.bin";
  const HandshakeReply probe{.mode = 10};
  // Three ways to fail: nothing listens on the port, the scheme is not one the worker fetches, and
  // the server answers with an error page.
  for (const std::string& url : {closed, std::string("gopher://127.0.0.1/seg.bin"), nginx.url("/status/404")}) {
    const auto failed = runWorkerWithPullvex(profileArgs({url}), probe);
    EXPECT_NE(failed.run.exitStatus, 0) << url;
    EXPECT_FALSE(failed.has(k(Kind::NoRanges))) << url << "\n" << failed.dump();
    EXPECT_FALSE(failed.has(k(Kind::ProbeDone))) << url;
    // The reason differs with the URL, so one of these three kinds is enough; what matters is that
    // some reason comes before the failure.
    EXPECT_TRUE(failed.has(k(Kind::NoteHead)) || failed.has(k(Kind::ConnectFailed)) ||
                failed.has(k(Kind::StatusLineText)))
      << url << "\n"
      << failed.dump();
    EXPECT_EQ(failed.lastKind(), k(Kind::Failed)) << url;
  }
}

TEST_F(WorkerHttpTest, BasicAuthWithRightAndWrongPassword) {
  const std::string hash = servePattern("secret.bin", 2048);
  const auto good =
    runWorkerWithPullvex(profileArgs({"--http-user=user", "--http-pass=secret", nginx.url("/auth/secret.bin")}), {});
  ASSERT_EQ(good.run.exitStatus, 0) << good.dump();
  EXPECT_EQ(sha256OfFile(saveDir() / "secret.bin"), hash);

  fs::remove(saveDir() / "secret.bin");
  const auto bad =
    runWorkerWithPullvex(profileArgs({"--http-user=user", "--http-pass=wrong", nginx.url("/auth/secret.bin")}), {});
  EXPECT_TRUE(bad.has(k(Kind::AuthFailed))) << bad.dump();
  EXPECT_EQ(bad.lastKind(), k(Kind::Failed));
  EXPECT_FALSE(fs::exists(saveDir() / "secret.bin"));
  // The same failure is run by hand to see its exit status, 6 for a failed login as in Wget, and
  // what is printed.
  const auto alone =
    runWorkerAlone(profileArgs({"--http-user=user", "--http-pass=wrong", nginx.url("/auth/secret.bin")}));
  EXPECT_EQ(alone.exitStatus, 6) << alone.stderrText;
  // The password must not show up in the messages. It is an ordinary word here, so a message that
  // used it in its own wording would fail this check as well.
  EXPECT_EQ(alone.stderrText.find("wrong"), std::string::npos);
}

TEST_F(WorkerHttpTest, RedirectsAreFollowedAndTheNameComesFromTheUrlGiven) {
  const std::string hash = servePattern("target.bin", 10000);
  const auto result = runWorkerWithPullvex(profileArgs({nginx.url("/chain/3/target.bin")}), {});
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  EXPECT_EQ(sha256OfFile(saveDir() / "target.bin"), hash);
  // This chain takes four redirections to reach the file. Each one is reported with its location,
  // and the final answer adds a fifth status.
  EXPECT_EQ(result.count(k(Kind::LocationOf)), 4) << result.dump();
  EXPECT_TRUE(result.has(k(Kind::LocationNote), "[following]"));
  EXPECT_EQ(result.count(k(Kind::StatusGotIt)), 5);  // four "302 Moved Temporarily", then "200 OK"
  EXPECT_TRUE(result.has(k(Kind::StatusGotIt), "200 OK"));

  // The query belongs to the URL given, so it stays in the local name even though the file comes
  // from where the redirection leads.
  const auto renamed = runWorkerWithPullvex(profileArgs({nginx.url("/redirect/target.bin?x=1")}), {});
  ASSERT_EQ(renamed.run.exitStatus, 0) << renamed.dump();
  EXPECT_TRUE(fs::exists(saveDir() / "target.bin?x=1"));

  // This path never leads to a file, so the worker has to notice the cycle itself and end the run
  // as failed.
  const auto loop = runWorkerWithPullvex(profileArgs({nginx.url("/loop")}), {});
  EXPECT_TRUE(loop.has(k(Kind::RedirectCycle))) << loop.dump();
  EXPECT_EQ(loop.lastKind(), k(Kind::Failed));
}

TEST_F(WorkerHttpTest, CredentialsAreNotSentToAnotherServerAfterARedirect) {
  TempDir otherRoot;
  ASSERT_TRUE(writeFile(otherRoot.path() / "moved.bin", "moved bytes"));
  // A second nginx with its own document root: moved.bin exists only here, so getting it proves
  // that the redirection was followed.
  NginxServer other(otherRoot.path());
  ASSERT_TRUE(other.start());
  NginxServer first(docRoot(), {.awayBase = other.url("")});
  ASSERT_TRUE(first.start());
  // Here the login is given by options, and the worker builds the Authorization header from them
  // itself.
  const auto result =
    runWorkerWithPullvex(profileArgs({"--http-user=user", "--http-pass=secret", first.url("/away/moved.bin")}), {});
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  EXPECT_EQ(readFile(saveDir() / "moved.bin"), "moved bytes");
  // The first server must have been given the login; only then does the clean entry at the second
  // one show that it was held back. That entry is looked for as well, so an empty log cannot pass.
  EXPECT_NE(first.accessLog().find("auth=Basic"), std::string::npos) << first.accessLog();
  EXPECT_NE(other.accessLog().find("GET /moved.bin 200"), std::string::npos) << other.accessLog();
  EXPECT_EQ(other.accessLog().find("auth=Basic"), std::string::npos) << other.accessLog();
}

TEST_F(WorkerHttpTest, ServerErrorsFailWithTheirStatusAndLeaveNoFile) {
  struct Case {
    std::string path;
    std::string status;
  };
  // Two of the paths answer with a fixed status and the third simply does not exist below the
  // document root.
  for (const Case& c : {Case{"/status/404", "404 Not Found"}, Case{"/status/500", "500 Internal Server Error"},
                        Case{"/missing.bin", "404 Not Found"}}) {
    SCOPED_TRACE(c.path);
    const auto result = runWorkerWithPullvex(profileArgs({nginx.url(c.path)}), {});
    // The status is reported for an error as well, but SavingAs must not follow: no local name is
    // taken for an answer that is not saved.
    EXPECT_TRUE(result.has(k(Kind::StatusGotIt), c.status)) << result.dump();
    EXPECT_EQ(result.lastKind(), k(Kind::Failed));
    EXPECT_FALSE(result.has(k(Kind::SavingAs)));
    EXPECT_TRUE(fs::is_empty(saveDir()));
    // Run by hand, the worker shows its exit status, 8 as in Wget for an error answer from the
    // server.
    const auto alone = runWorkerAlone(profileArgs({nginx.url(c.path)}));
    EXPECT_EQ(alone.exitStatus, 8) << alone.stderrText;
  }
}

TEST_F(WorkerHttpTest, ShortBodyAndStallAreFailuresNeverSuccess) {
  const std::string body = patternBytes(0, 200000);
  // The connection ends after 150000 of 200000 bytes. The bytes that did arrive are kept, but the
  // file must not be reported as complete.
  faults.setRoute("/short.bin", {.body = body, .fault = Fault::ShortBody, .at = 150000});
  // After 1000 bytes the server stays silent for 20 s, far longer than the one second that -T
  // allows below.
  faults.setRoute("/stall.bin", {.body = body, .fault = Fault::Stall, .at = 1000, .stall = 20s});
  const auto shortRun = runWorkerWithPullvex(profileArgs({faults.url("/short.bin")}), {});
  EXPECT_EQ(shortRun.lastKind(), k(Kind::Failed)) << shortRun.dump();
  EXPECT_FALSE(shortRun.has(k(Kind::FileComplete)));
  EXPECT_EQ(fs::file_size(saveDir() / "short.bin"), 150000u);

  const auto stall =
    runWorkerWithPullvex(with(with(profileArgs({faults.url("/stall.bin")}), "-t", "2"), "-T", "1"), {}, 30s);
  EXPECT_TRUE(stall.has(k(Kind::Retrying))) << stall.dump();
  EXPECT_TRUE(stall.has(k(Kind::GivingUp)));
  EXPECT_EQ(stall.lastKind(), k(Kind::Failed));
  // One request for the short body and two for the stalled one. The count also shows that the
  // first run did not try again, as it was not told to.
  EXPECT_EQ(faults.requests().size(), 3u);
}

TEST_F(WorkerHttpTest, RetryAfterACutResumesWithinTheSameRun) {
  const std::string body = patternBytes(0, 3000000);
  // Only the first request is cut; the second gets a normal answer, so the run can succeed on its
  // second try.
  faults.setRoute("/flaky.bin", {.body = body, .fault = Fault::CloseAt, .at = 1234567, .faultyRequests = 1});
  const auto result = runWorkerWithPullvex(with(profileArgs({faults.url("/flaky.bin")}), "-t", "3"), {});
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  EXPECT_TRUE(result.has(k(Kind::Retrying)));
  EXPECT_EQ(sha256OfFile(saveDir() / "flaky.bin"), sha256OfBytes(body));
  const auto heads = faults.requests();
  ASSERT_EQ(heads.size(), 2u);
  // The second try must ask from the first byte it lacks, offset 1234567, and not for the whole
  // file again.
  EXPECT_NE(heads[1].find("Range: bytes=1234567-"), std::string::npos) << heads[1];
}

// -c against answers that must not be appended: the partial file stays as it was.
TEST_F(WorkerHttpTest, ResumeRefusesWrongRangesAndChangedFiles) {
  const std::string body = patternBytes(0, 50000);
  const std::string partial = patternBytes(0, 20000);
  // Both partial files hold the right first 20000 bytes. Only the server's answer or the stored
  // validator can tell the worker not to append.
  faults.setRoute("/shifted.bin", {.body = body, .fault = Fault::WrongContentRange});
  faults.setRoute("/changed.bin", {.body = body, .etag = "\"new\""});
  ASSERT_TRUE(writeFile(saveDir() / "shifted.bin", partial));
  ASSERT_TRUE(writeFile(saveDir() / "changed.bin", partial));
  // The worker keeps the validator of a partial file in an extended attribute. Here it names
  // another version than the one now served.
  const std::string oldTag = "\"old\"";
  ASSERT_EQ(setxattr((saveDir() / "changed.bin").c_str(), "user.pullvex.validator", oldTag.data(), oldTag.size(), 0),
            0);
  // changed.bin has to stay last, because the check after the loop takes the last recorded request
  // for its own. shifted.bin has no stored validator, so its request cannot be used for that.
  for (const std::string name : {"shifted.bin", "changed.bin"}) {
    SCOPED_TRACE(name);
    const auto result = runWorkerWithPullvex(profileArgs({"-c", faults.url("/" + name)}), {});
    EXPECT_EQ(result.lastKind(), k(Kind::Failed)) << result.dump();
    EXPECT_TRUE(result.has(k(Kind::NoteHead), "Error"));
    // A refused resume must neither append to the partial file nor cut it short, so that a later
    // attempt can still use it.
    EXPECT_EQ(sha256OfFile(saveDir() / name), sha256OfBytes(partial));
  }
  const auto heads = faults.requests();
  ASSERT_FALSE(heads.empty());
  // The old validator goes out with the range, which lets the server send the whole new file in
  // place of a part that would not fit.
  EXPECT_NE(heads.back().find("If-Range: \"old\""), std::string::npos) << heads.back();
}

// A server that will not resume an unchanged file: the download starts over into a fresh
// file that replaces the partial one only when it is whole.
TEST_F(WorkerHttpTest, ResumeWithoutRangeSupportStartsOver) {
  const std::string hash = servePattern("plain.bin", 300000);
  // The first 1000 bytes are correct, so the wrong result would be 301000 bytes with the beginning
  // twice. The hash rules that out.
  ASSERT_TRUE(writeFile(saveDir() / "plain.bin", patternBytes(0, 1000)));
  const auto result = runWorkerWithPullvex(profileArgs({"-c", nginx.url("/noranges/plain.bin")}), {});
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  EXPECT_EQ(sha256OfFile(saveDir() / "plain.bin"), hash);
  EXPECT_TRUE(result.has(k(Kind::StatusGotIt), "200 OK"));
  // Exactly one file may be left: no numbered copy beside it and no working file from the fresh
  // download.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(saveDir())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(WorkerHttpTest, LocalNamesStayInTheSaveDirectoryAndLinksAreNotFollowed) {
  ASSERT_TRUE(writeFile(docRoot() / "a.bin", "payload"));
  const fs::path victim = dir().path() / "victim.txt";
  ASSERT_TRUE(writeFile(victim, "keep me"));
  // The link takes the name a.bin and points outside the save directory, so writing through it
  // would change the victim.
  fs::create_symlink(victim, saveDir() / "a.bin");
  const auto planted = runWorkerWithPullvex(profileArgs({nginx.url("/a.bin")}), {});
  ASSERT_EQ(planted.run.exitStatus, 0) << planted.dump();
  EXPECT_EQ(readFile(victim), "keep me");
  // The link counts as a name in use, so the download gets the next numbered name.
  EXPECT_EQ(readFile(saveDir() / "a.bin.1"), "payload");
  // With -c the worker would normally add to an existing a.bin. How this run ends is left open;
  // only the link's target must stay unchanged.
  const auto resumed = runWorkerWithPullvex(profileArgs({"-c", nginx.url("/a.bin")}), {});
  EXPECT_EQ(readFile(victim), "keep me");

  // %2F is an encoded slash. Taken literally after decoding, the name would climb two directories
  // up; as the last check shows, both slashes become underscores and the file stays in the save
  // directory.
  faults.setRoute("/..%2F..%2Fescape.txt", {.body = "x"});
  const auto escape = runWorkerWithPullvex(profileArgs({faults.url("/..%2F..%2Fescape.txt")}), {});
  EXPECT_EQ(escape.run.exitStatus, 0) << escape.dump();
  EXPECT_FALSE(fs::exists(dir().path() / "escape.txt"));
  EXPECT_TRUE(fs::exists(saveDir() / ".._.._escape.txt"));
}

// A query longer than a file name may be still gives a file, under a shortened name.
TEST_F(WorkerHttpTest, ALongQueryIsSavedUnderAShortenedName) {
  // With 300 letters in the query the name is well over 255 bytes, the usual limit for one file
  // name on Linux.
  const std::string hash = servePattern("tiny.bin", 5000);
  const auto result = runWorkerWithPullvex(profileArgs({nginx.url("/tiny.bin?n=300&x=" + std::string(300, 'a'))}), {});
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  // The exact shortened name is not fixed by this test. It is taken from the report and then
  // checked for its directory, its beginning and its length, which also proves that the report
  // names the file really written.
  const auto savedAs = result.text(k(Kind::SavedAs));
  ASSERT_TRUE(savedAs.has_value()) << result.dump();
  const fs::path file(*savedAs);
  EXPECT_EQ(file.parent_path(), saveDir());
  EXPECT_TRUE(file.filename().string().starts_with("tiny.bin?n=300&x=aaa")) << *savedAs;
  EXPECT_LE(file.filename().string().size(), 255u);
  EXPECT_EQ(sha256OfFile(file), hash);
}

// When the file cannot grow (here a file size limit, as a full disk would), the last
// count reported is what reached the file, and the reason is reported.
TEST_F(WorkerHttpTest, AFailedWriteReportsTheBytesOnDisk) {
  servePattern("big.bin", 3 * 1024 * 1024);
  constexpr rlim_t kLimit = 300000;
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // Only the soft limit is lowered. The hard limit stays, so the old value can be restored without
  // special rights.
  rlimit limited = before;
  limited.rlim_cur = kLimit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);  // inherited by the worker
  const auto result = runWorkerWithPullvex(profileArgs({nginx.url("/big.bin")}), {});
  // The limit holds for this whole process, so it is put back right after the run and before the
  // checks, or later tests could not write larger files.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  EXPECT_NE(result.run.exitStatus, 0) << result.dump();
  // Writing past the limit also raises SIGXFSZ, which ends a process that does not ignore or
  // handle it. A reported reason therefore shows that the worker lived on to see the write fail.
  EXPECT_TRUE(result.has(k(Kind::ErrorWritingReason))) << result.dump();
  // Counts are reported as the transfer goes on, so each one replaces the one before and the last
  // stays.
  std::string lastCount;
  for (const auto& report : result.reports)
    if (report.kind == k(Kind::BytesSoFar)) lastCount = report.reportText;
  // More may have arrived from the server than could be written. The count must match the file,
  // here 300000 bytes, and not what was received.
  EXPECT_EQ(lastCount, std::to_string(fs::file_size(saveDir() / "big.bin"))) << result.dump();
  EXPECT_EQ(fs::file_size(saveDir() / "big.bin"), kLimit);
}

// The two copies differ, so an overwritten file would show. Keeping the old one is what -nc asks
// for and therefore counts as success.
TEST_F(WorkerHttpTest, NoClobberKeepsTheFileAndSucceeds) {
  ASSERT_TRUE(writeFile(docRoot() / "keep.bin", "new"));
  ASSERT_TRUE(writeFile(saveDir() / "keep.bin", "old"));
  const auto result = runWorkerWithPullvex(profileArgs({"-nc", nginx.url("/keep.bin")}), {});
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  EXPECT_TRUE(result.has(k(Kind::AlreadyThereNamed), saved("keep.bin")));
  EXPECT_EQ(readFile(saveDir() / "keep.bin"), "old");
  EXPECT_FALSE(result.has(k(Kind::FileComplete)));  // nothing was saved, so no note is set
  EXPECT_EQ(result.lastKind(), k(Kind::Succeeded));
}

TEST_F(WorkerHttpTest, TimestampingSkipsCurrentFilesAndReplacesOlderOnes) {
  ASSERT_TRUE(writeFile(docRoot() / "ts.bin", "remote version"));
  // This copy has the same size and was written after the served one, so -N finds nothing newer to
  // fetch.
  ASSERT_TRUE(writeFile(saveDir() / "ts.bin", "remote version"));
  const auto current = runWorkerWithPullvex(profileArgs({"-N", nginx.url("/ts.bin")}), {});
  EXPECT_TRUE(current.has(k(Kind::NotNewer))) << current.dump();
  ASSERT_TRUE(writeFile(saveDir() / "ts.bin", "old"));
  // Dates the local copy 1000 seconds after the start of 1970, which makes the served file clearly
  // newer.
  const timeval old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimes((saveDir() / "ts.bin").c_str(), old), 0);
  const auto older = runWorkerWithPullvex(profileArgs({"-N", nginx.url("/ts.bin")}), {});
  ASSERT_EQ(older.run.exitStatus, 0) << older.dump();
  EXPECT_TRUE(older.has(k(Kind::RemoteNewer))) << older.dump();
  EXPECT_EQ(readFile(saveDir() / "ts.bin"), "remote version");
  // With -N the older file is replaced under its own name; a numbered copy would mean that the
  // option was not applied when the name was chosen.
  EXPECT_FALSE(fs::exists(saveDir() / "ts.bin.1"));

  // The first route sends no Last-Modified and the second one that is not a date. Without a date
  // there is nothing to compare, so the undated file is fetched and replaces the local one.
  faults.setRoute("/undated.bin", {.body = "u"});
  faults.setRoute("/baddate.bin", {.body = "b", .lastModified = "yesterday, roughly"});
  ASSERT_TRUE(writeFile(saveDir() / "undated.bin", "old"));
  const auto undated = runWorkerWithPullvex(profileArgs({"-N", faults.url("/undated.bin")}), {});
  EXPECT_TRUE(undated.has(k(Kind::NoLastModified))) << undated.dump();
  EXPECT_EQ(readFile(saveDir() / "undated.bin"), "u");
  const auto baddate = runWorkerWithPullvex(profileArgs({"-N", faults.url("/baddate.bin")}), {});
  EXPECT_TRUE(baddate.has(k(Kind::BadLastModified))) << baddate.dump();
}

TEST_F(WorkerHttpTest, UpdateCheckReplacesUpdateDatWithoutFollowingALink) {
  fs::create_directories(docRoot() / "software" / "download");
  ASSERT_TRUE(writeFile(docRoot() / "software" / "download" / "Update.dat", "11 http://example/new.lha\n"));
  const fs::path work = dir().path() / "progdir";
  fs::create_directories(work);
  const fs::path victim = dir().path() / "victim.txt";
  ASSERT_TRUE(writeFile(victim, "keep me"));
  // The name the worker is going to write is already a link to a file elsewhere, so writing
  // through it would destroy the victim.
  fs::create_symlink(victim, work / "Update.dat");
  // These arguments do not go through profileArgs, and the last parameter makes progdir the
  // working directory, which is where Update.dat must appear.
  const auto result =
    runWorkerWithPullvex({"--progress=bar:force", nginx.url("/software/download/Update.dat")}, {}, 30s, {}, work);
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  // The link itself is replaced by a regular file. The contents alone would not show this, because
  // reading through the link would give the same text.
  EXPECT_FALSE(fs::is_symlink(work / "Update.dat"));
  EXPECT_EQ(readFile(work / "Update.dat"), "11 http://example/new.lha\n");
  EXPECT_EQ(readFile(victim), "keep me");
  // A second check replaces the first file rather than writing Update.dat.1.
  const auto again =
    runWorkerWithPullvex({"--progress=bar:force", nginx.url("/software/download/Update.dat")}, {}, 30s, {}, work);
  EXPECT_EQ(again.run.exitStatus, 0);
  EXPECT_FALSE(fs::exists(work / "Update.dat.1"));
}

TEST_F(WorkerHttpTest, ProgressComesFiveTimesASecondAndTimeLeftOnceASecond) {
  (void)servePattern("slow.bin", 400 * 1024);
  // 400 KiB at 200 KiB a second take about two seconds, long enough for several reports of each
  // sort.
  NginxServer slow(docRoot(), {.slowRate = 200 * 1024});
  ASSERT_TRUE(slow.start());
  const auto started = std::chrono::steady_clock::now();
  const auto result = runWorkerWithPullvex(profileArgs({slow.url("/slow/slow.bin")}), {});
  // The time is measured around the whole run and the upper limits are worked out from it, so a
  // slow machine raises them too. At 2.0 s they allow 5 * 2 + 2 = 12 byte counts and 2 + 2 = 4
  // times left.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  EXPECT_GE(result.count(k(Kind::BytesSoFar)), 3);
  EXPECT_LE(result.count(k(Kind::BytesSoFar)), static_cast<int>(seconds * 5) + 2) << seconds;
  EXPECT_TRUE(result.has(k(Kind::BytesSoFar), std::to_string(400 * 1024)));
  // The first set, one a second, and the last.
  EXPECT_GE(result.count(k(Kind::LeftSeconds)), 2);
  EXPECT_LE(result.count(k(Kind::LeftSeconds)), static_cast<int>(seconds) + 2) << seconds;
  EXPECT_TRUE(result.has(k(Kind::LeftSeconds), "0")) << "the last set says nothing is left";
}

TEST_F(WorkerHttpTest, WhatTheServerSaysInItsHeaders) {
  // Three routes, each for one thing read from the headers: a type and a cookie, a login scheme
  // the worker does not know, and a redirection without a target.
  faults.setRoute("/page", {.body = "<html></html>",
                            .contentType = "text/html; charset=utf-8",
                            .extraHeaders = "Set-Cookie: session=xyz; Path=/\r\n"});
  faults.setRoute("/negotiate",
                  {.fault = Fault::Status, .status = 401, .extraHeaders = "WWW-Authenticate: Negotiate\r\n"});
  faults.setRoute("/nowhere", {.fault = Fault::Status, .status = 302});
  const fs::path jar = dir().path() / "saved-cookies.txt";
  const auto page = runWorkerWithPullvex(profileArgs({"-E", "--save-cookies", jar.string(), faults.url("/page")}), {});
  ASSERT_EQ(page.run.exitStatus, 0) << page.dump();
  // -E adds .html to the name because the type is HTML, even with a charset behind it.
  EXPECT_EQ(readFile(saveDir() / "page.html"), "<html></html>");
  EXPECT_TRUE(page.has(k(Kind::ContentType), "text/html; charset=utf-8"));
  // The jar separates its fields by tabs, with the name directly before the value.
  EXPECT_NE(readFile(jar).find("session\txyz"), std::string::npos) << readFile(jar);

  const auto negotiate =
    runWorkerWithPullvex(profileArgs({"--http-user=u", "--http-pass=p", faults.url("/negotiate")}), {});
  EXPECT_TRUE(negotiate.has(k(Kind::UnknownAuthScheme))) << negotiate.dump();
  const auto nowhere = runWorkerWithPullvex(profileArgs({faults.url("/nowhere")}), {});
  EXPECT_TRUE(nowhere.has(k(Kind::RedirectNoLocation), "302)")) << nowhere.dump();
  EXPECT_EQ(nowhere.lastKind(), k(Kind::Failed));
}

// The "Cookie:" line of a request head ("" without one).
std::string cookieLine(const std::string& head) {
  // The line break in front ties the match to the start of a header line, so a longer name that
  // ends in Cookie is not taken for it.
  const std::size_t start = head.find("\r\nCookie: ");
  if (start == std::string::npos) return "";
  // The 2 steps over that line break. For a break at 0 followed by Cookie: a=b, the next break is
  // at 13 and the length is 13 - 0 - 2 = 11.
  return head.substr(start + 2, head.find("\r\n", start + 2) - start - 2);
}

// The --load-cookies file is read once, as the run starts: its cookie and the one the
// first server answer set go with every later request, and the jar gets both. A change
// to the file during the run is not read in.
TEST_F(WorkerHttpTest, CookiesLastTheWholeRunAndTheFileIsReadOnce) {
  faults.setRoute("/one", {.body = "1", .extraHeaders = "Set-Cookie: fresh=1; Path=/\r\n", .delay = 1s});
  faults.setRoute("/two", {.body = "2"});
  faults.setRoute("/three", {.body = "3"});
  const fs::path cookies = dir().path() / "cookies.txt";
  const fs::path jar = dir().path() / "saved-cookies.txt";
  // The Netscape cookie file format: domain, subdomain flag, path, secure flag, expiry, name and
  // value, separated by tabs. An expiry of 0 marks a session cookie, and it must be sent and saved
  // all the same.
  ASSERT_TRUE(writeFile(cookies, "127.0.0.1\tFALSE\t/\tFALSE\t0\tloaded\tyes\n"));
  const fs::path list = dir().path() / "urls.txt";
  ASSERT_TRUE(writeFile(list, faults.url("/one") + "\n" + faults.url("/two") + "\n" + faults.url("/three") + "\n"));
  // The thread below writes to this, so it may be read only after the join.
  WorkerReports run;
  // The worker runs in a second thread because this one has to change the cookie file while the
  // run is going on.
  std::thread worker([&] {
    run = runWorkerWithPullvex(
      profileArgs({"--load-cookies", cookies.string(), "--save-cookies", jar.string(), "-i", list.string()}), {});
  });
  // A first request means that the run has started and the file was read. The deadline keeps the
  // loop from waiting for ever when the worker never gets that far.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (faults.requests().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // The first answer is held back a second: the file changes before the second request.
  EXPECT_TRUE(writeFile(cookies, "127.0.0.1\tFALSE\t/\tFALSE\t0\tloaded\tedited\n"));
  // Nothing between the start of the thread and this join may leave the test: destroying a thread
  // that was not joined ends the whole program. That is why the write above is checked with EXPECT
  // and not ASSERT.
  worker.join();
  ASSERT_EQ(run.run.exitStatus, 0) << run.dump();
  const std::vector<std::string> heads = faults.requests();
  ASSERT_EQ(heads.size(), 3u);
  // The first request goes out before the server has set its cookie, so the loaded one must stand
  // alone.
  EXPECT_EQ(cookieLine(heads[0]), "Cookie: loaded=yes") << heads[0];
  // From the second request on both cookies are expected. Their order is not fixed, so each is
  // searched for on its own.
  for (std::size_t i = 1; i < heads.size(); ++i) {
    const std::string line = cookieLine(heads[i]);
    EXPECT_NE(line.find("loaded=yes"), std::string::npos) << heads[i];
    EXPECT_NE(line.find("fresh=1"), std::string::npos) << heads[i];
    EXPECT_EQ(line.find("edited"), std::string::npos) << heads[i];
  }
  const std::string saved = readFile(jar);
  EXPECT_NE(saved.find("loaded\tyes"), std::string::npos) << saved;
  EXPECT_NE(saved.find("fresh\t1"), std::string::npos) << saved;
}

// A certificate nobody vouches for is a failure (exit status 5), never a quiet download.
TEST_F(WorkerHttpTest, UntrustedCertificateIsRefused) {
  ASSERT_TRUE(writeFile(docRoot() / "tls.txt", "secret page"));
  NginxServer tls(docRoot(), {.tls = true});
  ASSERT_TRUE(tls.start()) << tls.errorLog();
  const auto reported = runWorkerWithPullvex(profileArgs({tls.url("/tls.txt")}), {});
  EXPECT_EQ(reported.lastKind(), k(Kind::Failed)) << reported.dump();
  // The refusal has to come before a local file is made, not after some of the page was saved.
  EXPECT_FALSE(fs::exists(saveDir() / "tls.txt"));
  const auto alone = runWorkerAlone(profileArgs({tls.url("/tls.txt")}));
  EXPECT_EQ(alone.exitStatus, 5) << alone.stderrText;
  // The server itself works: curl trusting its certificate gets the page.
  const auto trusted =
    runProgram({"/usr/bin/curl", "-s", "--cacert", tls.certificate().string(), tls.url("/tls.txt")}, 15s);
  // Rules out that the two runs above failed only because the server was not serving the page.
  EXPECT_EQ(trusted.stdoutText, "secret page");
}

TEST_F(WorkerHttpTest, InputFileWithQuotaStopsAfterTheQuota) {
  ASSERT_TRUE(writeFile(docRoot() / "one.bin", std::string(5000, 'a')));
  ASSERT_TRUE(writeFile(docRoot() / "two.bin", std::string(5000, 'b')));
  const fs::path list = dir().path() / "urls.txt";
  // Blank lines are skipped; a relative line is taken against -B.
  ASSERT_TRUE(writeFile(list, nginx.url("/one.bin") + "\n\n  two.bin\n"));
  const auto all = runWorkerWithPullvex(profileArgs({"-B", nginx.url("/"), "-i", list.string()}), {});
  ASSERT_EQ(all.run.exitStatus, 0) << all.dump();
  // Counts the files of the whole run: the blank line is not one of them, and the relative line
  // gave the second.
  EXPECT_TRUE(all.has(k(Kind::RunFileCount), "2"));
  // Both files are removed so that the second run starts with free names and its result can be
  // told from the first.
  fs::remove(saveDir() / "one.bin");
  fs::remove(saveDir() / "two.bin");
  // 1k is 1024 bytes, and one.bin alone has 5000. It is still saved, because the quota stops the
  // run before the next file and not in the middle of one.
  const auto limited = runWorkerWithPullvex(profileArgs({"-Q", "1k", "-B", nginx.url("/"), "-i", list.string()}), {});
  EXPECT_TRUE(limited.has(k(Kind::QuotaExceeded), "1024")) << limited.dump();
  EXPECT_TRUE(fs::exists(saveDir() / "one.bin"));
  EXPECT_FALSE(fs::exists(saveDir() / "two.bin"));
}

}  // namespace
}  // namespace pullvex::test

namespace pullvex::test {
namespace {

using worker::Kind;
namespace fs = std::filesystem;

// Serves one file two directories deep, which gives the directory options something to keep, cut
// or drop.
class WorkerNamingTest : public WorkerTest {
 protected:
  void SetUp() override {
    fs::create_directories(docRoot() / "a" / "b");
    ASSERT_TRUE(writeFile(docRoot() / "a" / "b" / "f.txt", "deep"));
    ASSERT_TRUE(nginx.start());
  }
  NginxServer nginx{docRoot()};
};

TEST_F(WorkerNamingTest, DirectoryOptionsShapeTheLocalPath) {
  struct Case {
    std::vector<std::string> options;
    std::string expected;  // relative to the save directory
  };
  const std::string host = "127.0.0.1:" + std::to_string(nginx.port());
  // The URL path is the same for each case and only the options change. -x keeps host and
  // directories, -nH drops the host, --cut-dirs=1 then drops a, and -nd wins over the -x before
  // it. -O replaces the name, still inside the save directory.
  for (const Case& c : {Case{{}, "f.txt"}, Case{{"-x"}, host + "/a/b/f.txt"}, Case{{"-x", "-nH"}, "a/b/f.txt"},
                        Case{{"-x", "-nH", "--cut-dirs=1"}, "b/f.txt"}, Case{{"-x", "-nd"}, "f.txt"},
                        Case{{"-O", "named.txt"}, "named.txt"}}) {
    SCOPED_TRACE(c.expected);
    // Two of the cases save to the same f.txt, so a leftover would make the worker pick a numbered
    // name and the checks below would fail.
    fs::remove_all(saveDir());
    fs::create_directories(saveDir());
    std::vector<std::string> extra = c.options;
    extra.push_back(nginx.url("/a/b/f.txt"));
    const auto result = runWorkerWithPullvex(profileArgs(extra), {});
    ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
    EXPECT_EQ(readFile(saveDir() / c.expected), "deep");
    // The path reported must be the one really used, directories included.
    EXPECT_TRUE(result.has(k(Kind::SavingAs), saved(c.expected))) << result.dump();
  }
}

TEST_F(WorkerNamingTest, SpiderChecksWithoutSaving) {
  // --spider only asks whether the file is there: the log must show a HEAD request, and the run
  // succeeds with nothing saved.
  const auto there = runWorkerWithPullvex(profileArgs({"--spider", nginx.url("/a/b/f.txt")}), {});
  EXPECT_EQ(there.run.exitStatus, 0) << there.dump();
  EXPECT_EQ(there.lastKind(), k(Kind::Succeeded));
  EXPECT_TRUE(fs::is_empty(saveDir()));
  // nginx logs a request after its answer has gone out: the worker may be done first.
  EXPECT_TRUE(waitUntil([&] { return nginx.accessLog().find("HEAD /a/b/f.txt 200") != std::string::npos; }, 15s))
    << nginx.accessLog();
  const auto missing = runWorkerWithPullvex(profileArgs({"--spider", nginx.url("/a/b/none.txt")}), {});
  // An absent file must fail the run, or the result of a check would say nothing.
  EXPECT_EQ(missing.lastKind(), k(Kind::Failed));
  EXPECT_TRUE(fs::is_empty(saveDir()));
}

}  // namespace
}  // namespace pullvex::test
