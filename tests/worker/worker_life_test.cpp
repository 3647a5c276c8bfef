// SPDX-License-Identifier: GPL-3.0-or-later
// A worker's life: how it is started, stopped, and how it reports bad command lines.
#include <csignal>
#include <cstdint>
#include <thread>

#include "platform/worker_messages.h"

#include "worker/worker_test_fixture.h"

namespace pullvex::test {
namespace {

using worker::Kind;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every test here finds slow.bin, 8 MiB, already in the document root. Under /slow/ the server
// sends 256 KiB a second, so the whole file takes 8192 / 256 = 32 seconds. The time bounds in the
// tests are chosen against that figure.
class WorkerLifeTest : public WorkerTest {
 protected:
  void SetUp() override {
    (void)servePattern("slow.bin", 8 * 1024 * 1024);
    ASSERT_TRUE(nginx.start());
  }
  // docRoot() may be used in this initializer because the base class, which owns the temp dir and
  // creates www in it, is constructed first.
  NginxServer nginx{docRoot(), {.slowRate = 256 * 1024}};
};

TEST_F(WorkerLifeTest, InterruptStopsWithinASecondKeepsThePartialFileAndSaysNothingMore) {
  std::atomic<bool> signalled{false};
  std::chrono::steady_clock::time_point signalledAt;
  std::atomic<int> reportsAfter{0};
  const auto hook = [&](const WorkerReport& report, int pid) {
    // Reports that arrive after the signal are only counted. The early return also keeps a later
    // BytesSoFar from sending SIGINT a second time.
    if (signalled) {
      ++reportsAfter;
      return true;
    }
    // 300000 bytes are a little more than one second at 256 KiB/s, so the transfer is well under
    // way and far from its end when the signal goes out. The size check below uses the same number
    // as its lower bound.
    if (report.kind == k(Kind::BytesSoFar) && std::stoll(report.reportText) > 300000) {
      // The time is stored before the flag is set, so whoever sees signalled as true can read a
      // valid signalledAt.
      signalledAt = std::chrono::steady_clock::now();
      signalled = true;
      kill(pid, SIGINT);
    }
    return true;
  };
  const auto result = runWorkerWithPullvex(profileArgs({nginx.url("/slow/slow.bin")}), {}, 60s, hook);
  const auto ended = std::chrono::steady_clock::now();
  // This has to stop the test: without a signal, signalledAt was never set and the time difference
  // below would mean nothing.
  ASSERT_TRUE(signalled) << result.dump();
  // The rest of the file would take half a minute; a worker that heeds SIGINT ends at
  // once (within a second), the bound only leaves room for a loaded test machine.
  EXPECT_LT(ended - signalledAt, 5s);
  EXPECT_LE(reportsAfter.load(), 1);  // at most the one already on its way
  EXPECT_FALSE(result.has(k(Kind::Succeeded)));
  EXPECT_FALSE(result.has(k(Kind::Failed)));
  // This form of file_size throws when the file is missing, so a worker that deleted its partial
  // file fails the test here.
  const auto size = fs::file_size(saveDir() / "slow.bin");
  EXPECT_GT(size, 300000u);
  EXPECT_LT(size, 8u * 1024 * 1024);
  // The interrupt may land at any byte, so the expected hash is taken over a pattern of exactly
  // the size found. That shows the kept part is an unbroken start of the file, without gaps or
  // foreign bytes.
  EXPECT_EQ(sha256OfFile(saveDir() / "slow.bin"), sha256OfPattern(0, static_cast<std::int64_t>(size)));
}

TEST_F(WorkerLifeTest, WorkerEndsWhenPullvexGoesAway) {
  // The hook answers true until the first BytesSoFar and then false, which here plays the part of
  // Pullvex going away in the middle of a transfer.
  const auto hook = [](const WorkerReport& report, int) { return report.kind != k(Kind::BytesSoFar); };
  const auto started = std::chrono::steady_clock::now();
  const auto result = runWorkerWithPullvex(profileArgs({nginx.url("/slow/slow.bin")}), {}, 60s, hook);
  EXPECT_FALSE(result.run.timedOut);
  // The bound lies below the 32 seconds of a full transfer, so a worker that carried on to the end
  // of the file by itself would not meet it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_LT(fs::file_size(saveDir() / "slow.bin"), 8u * 1024 * 1024);
}

// Pullvex's event loop may be held for minutes (a long join, a run of launches); its
// workers wait for their replies as long as its end of the connection is open. The
// worker's clocks run a hundred times faster under libfaketime, so the second that the
// reply is held here lasts longer than a minute and a half for the worker.
TEST_F(WorkerLifeTest, AWorkerWaitsForAPullvexHeldLongerThanAMinute) {
  const fs::path fasterClocks = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
  ASSERT_TRUE(fs::exists(fasterClocks)) << "libfaketime (scripts/setup.sh) is missing";
  (void)servePattern("small.bin", 5000);
  // Both variables are set in this process and inherited by the worker started below. nginx was
  // started in SetUp, before them, and this process is already running, so their clocks keep
  // normal speed and the 30s limit is real time.
  ScopedEnv preload("LD_PRELOAD", fasterClocks.string());
  ScopedEnv faster("FAKETIME", "+0 x100");
  bool held = false;
  const auto hook = [&](const WorkerReport& report, int) {
    // Only the first StartedUrl is held. One real second is 100 seconds on the worker's clocks,
    // ten times the 10 that profileArgs passes with -T.
    if (report.kind == k(Kind::StartedUrl) && !held) {
      held = true;
      std::this_thread::sleep_for(1s);
    }
    return true;
  };
  const auto result = runWorkerWithPullvex(profileArgs({nginx.url("/small.bin")}), {}, 30s, hook);
  EXPECT_TRUE(held);
  EXPECT_FALSE(result.run.timedOut);
  EXPECT_EQ(result.lastKind(), k(Kind::Succeeded)) << result.dump();
  // With an error code, a missing file gives a size that differs from 5000 and a failed
  // expectation instead of an exception.
  std::error_code error;
  EXPECT_EQ(fs::file_size(saveDir() / "small.bin", error), 5000u);
}

TEST_F(WorkerLifeTest, RetryingWithoutEndBacksOff) {
  const std::uint16_t closed = freeTcpPort();
  // with() replaces the 1 after -t in the profile by 0, which sets no limit on the tries. The run
  // can then end only through the 3500ms limit, which is why timedOut is expected to be true.
  const auto args = with(profileArgs({"http://127.0.0.1:" + std::to_string(closed) + "/x"}), "-t", "0");
  const auto result = runWorkerWithPullvex(args, {}, 3500ms);
  EXPECT_TRUE(result.run.timedOut);
  EXPECT_GE(result.count(k(Kind::Retrying)), 1) << result.dump();
  // A refused connection fails at once, so tries without a pause between them would give far more
  // than three reports in 3.5 seconds.
  EXPECT_LE(result.count(k(Kind::Retrying)), 3) << result.dump();
}

// Started by Pullvex (arguments on fd 3) but nobody at the init port: its Pullvex is
// gone, so the worker ends without fetching on its own.
TEST_F(WorkerLifeTest, StartedByAPullvexThatIsGoneItFetchesNothing) {
  // The arguments are valid and the URL works, so the missing Pullvex is the only reason to stop.
  // The 20s limit is again shorter than the 32 seconds the download would need.
  const auto run =
    runProgram({workerPath().string(), "--pullvex-args-fd=3"}, 20s, {}, profileArgs({nginx.url("/slow/slow.bin")}));
  EXPECT_FALSE(run.timedOut);
  EXPECT_NE(run.exitStatus, 0);
  // Not even an empty or partial file may appear, which shows that the worker gave up before it
  // opened anything for saving.
  EXPECT_TRUE(fs::is_empty(saveDir()));
}

// Each command line runs twice, once alone and once with Pullvex, and the same text must turn up
// on standard error in the first run and among the reports in the second.
TEST_F(WorkerLifeTest, BadCommandLinesFailWithAClearLine) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // The cases cover short and long options. "-P" stands last, so no argument is left to be its
  // value; "--progress=bar:force" is a good option, but nothing follows it to fetch. The header
  // value holds a CR LF, which would otherwise put a second header line into the request.
  const std::vector<Case> cases = {
    {{"--no-such-option", "http://x/"}, "unknown option --no-such-option"},
    {{"-t", "many", "http://x/"}, "bad value \"many\" for option -t"},
    {{"-Y", "maybe", "http://x/"}, "bad value \"maybe\" for option -Y"},
    {{"--limit-rate=fast", "http://x/"}, "bad value \"fast\" for option --limit-rate"},
    {{"--header=X-Test: a\r\nInjected: b", "http://x/"}, "line break"},
    {{"-P"}, "needs a value"},
    {{"--progress=bar:force"}, "no URL given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // The arguments go in without profileArgs, so no other option can add a message or supply the
    // missing value or URL.
    const auto alone = runWorkerAlone(c.args);
    EXPECT_EQ(alone.exitStatus, 2);
    EXPECT_NE(alone.stderrText.find(c.says), std::string::npos) << alone.stderrText;
    const auto reported = runWorkerWithPullvex(c.args, {});
    // The worker must have completed its handshake although the command line is bad, since its
    // message has no other way into the reports.
    EXPECT_TRUE(reported.handshakeSeen);
    EXPECT_NE(reported.dump().find(c.says), std::string::npos) << reported.dump();
    EXPECT_EQ(reported.lastKind(), k(Kind::Failed));
  }
}

TEST_F(WorkerLifeTest, RunsAloneWithArgvAndExitStatuses) {
  ASSERT_TRUE(writeFile(docRoot() / "small.txt", "small"));
  const auto ok = runWorkerAlone(profileArgs({nginx.url("/small.txt")}));
  EXPECT_EQ(ok.exitStatus, 0) << ok.stderrText;
  EXPECT_EQ(readFile(saveDir() / "small.txt"), "small");
  EXPECT_NE(ok.stderrText.find("Saved as: " + saved("small.txt")), std::string::npos) << ok.stderrText;
  const std::uint16_t closed = freeTcpPort();
  // Nothing listens on this port, and the profile's -t 1 allows a single try, so the run ends at
  // once with 4, the status for a failed connection.
  const auto refused = runWorkerAlone(profileArgs({"http://127.0.0.1:" + std::to_string(closed) + "/x"}));
  EXPECT_EQ(refused.exitStatus, 4) << refused.stderrText;
  // No directory can be created under /proc/self, not even by root, so saving fails whichever user
  // runs the tests. The status is 3, apart from the 4 of a connection failure.
  const auto unwritable = runWorkerAlone({"-t", "1", "-P", "/proc/self/nonexistent", nginx.url("/small.txt")});
  EXPECT_EQ(unwritable.exitStatus, 3) << unwritable.stderrText;
}

// The transfer code is loaded from beside the program and from nowhere else.
TEST_F(WorkerLifeTest, TheTransferCodeComesOnlyFromBesideTheProgram) {
  ASSERT_TRUE(writeFile(docRoot() / "small.txt", "small"));
  // The directory receives the program alone at first, so the library can be withheld and then
  // added without touching the build.
  TempDir copy{"pullvex-worker-copy"};
  fs::copy_file(workerPath(), copy.path() / "wget");
  const std::vector<std::string> args{"-P", saveDir().string(), nginx.url("/small.txt")};
  auto runCopy = [&] {
    std::vector<std::string> argv{(copy.path() / "wget").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, 30s);
  };
  {
    // The variable names the directory that does hold the library. A worker that let the dynamic
    // loader search for it by name would find it there, so the failure below shows that the search
    // path is not used.
    ScopedEnv path{"LD_LIBRARY_PATH", workerPath().parent_path().string()};
    const auto lonely = runCopy();
    EXPECT_EQ(lonely.exitStatus, 1);
    EXPECT_NE(lonely.stderrText.find("cannot load libpullvex-transfer.so"), std::string::npos) << lonely.stderrText;
    EXPECT_FALSE(fs::exists(saveDir() / "small.txt"));
  }
  fs::copy_file(workerPath().parent_path() / "libpullvex-transfer.so", copy.path() / "libpullvex-transfer.so");
  // The command is the same as before and the variable is gone again. Only the copied library has
  // changed, so it alone accounts for the success.
  const auto whole = runCopy();
  EXPECT_EQ(whole.exitStatus, 0) << whole.stderrText;
  EXPECT_EQ(readFile(saveDir() / "small.txt"), "small");
}

// A plain download never maps the HTML tokenizer; a crawl loads it, from beside the
// program only, and without it fails and says why.
TEST_F(WorkerLifeTest, TheHtmlTokenizerIsLoadedOnlyForACrawlAndOnlyFromBesideTheProgram) {
  ASSERT_TRUE(writeFile(docRoot() / "small.txt", "small"));
  ASSERT_TRUE(writeFile(docRoot() / "page.html", "<html><body><a href=\"small.txt\">s</a></body></html>"));
  TempDir copy{"pullvex-worker-copy"};
  const fs::path built = workerPath().parent_path();
  fs::copy_file(workerPath(), copy.path() / "wget");
  fs::copy_file(built / "libpullvex-transfer.so", copy.path() / "libpullvex-transfer.so");
  // The arguments are taken by value because the program's path is inserted in front of them; the
  // caller's crawl list stays as it is for its second use.
  auto runCopy = [&](std::vector<std::string> args) {
    args.insert(args.begin(), (copy.path() / "wget").string());
    return runProgram(args, 30s);
  };
  // -nd keeps the crawl from building host directories, so the linked file is expected directly in
  // crawl/.
  const std::vector<std::string> crawl{
    "-r", "-l", "1", "-nd", "-P", (saveDir() / "crawl").string(), nginx.url("/page.html")};
  {
    ScopedEnv path{"LD_LIBRARY_PATH", built.string()};
    // With this setting glibc's loader writes each object it loads to standard error, and the
    // checks below read that log.
    ScopedEnv loaderLog{"LD_DEBUG", "files"};
    const auto plain = runCopy({"-P", saveDir().string(), nginx.url("/small.txt")});
    EXPECT_EQ(plain.exitStatus, 0) << plain.stderrText;
    EXPECT_EQ(readFile(saveDir() / "small.txt"), "small");
    // libcurl has to appear in the log. Without this check an empty log would satisfy the two
    // absences that follow.
    EXPECT_NE(plain.stderrText.find("libcurl.so"), std::string::npos) << plain.stderrText;
    EXPECT_EQ(plain.stderrText.find("libmodest"), std::string::npos) << plain.stderrText;
    EXPECT_EQ(plain.stderrText.find("libpullvex-html"), std::string::npos) << plain.stderrText;

    const auto lonely = runCopy(crawl);
    EXPECT_EQ(lonely.exitStatus, 1);
    EXPECT_NE(lonely.stderrText.find("cannot load libpullvex-html.so"), std::string::npos) << lonely.stderrText;
    // The link to small.txt can be found only by parsing page.html, so its absence shows that the
    // crawl went no further without the tokenizer.
    EXPECT_FALSE(fs::exists(saveDir() / "crawl" / "small.txt"));
  }
  fs::copy_file(built / "libpullvex-html.so", copy.path() / "libpullvex-html.so");
  const auto whole = runCopy(crawl);
  EXPECT_EQ(whole.exitStatus, 0) << whole.stderrText;
  EXPECT_EQ(readFile(saveDir() / "crawl" / "small.txt"), "small");
}

TEST_F(WorkerLifeTest, HeadersRefererAgentAndCookiesReachTheServer) {
  ASSERT_TRUE(writeFile(docRoot() / "h.txt", "h"));
  const fs::path jar = dir().path() / "cookies.txt";
  ASSERT_TRUE(writeFile(jar, "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc123\n"));
  const auto result = runWorkerWithPullvex(profileArgs({"--header=X-Test: hello", "--referer=http://ref.example/",
                                                        "--load-cookies", jar.string(), nginx.url("/h.txt")}),
                                           {});
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  const std::string log = nginx.accessLog();
  EXPECT_NE(log.find("xtest=hello"), std::string::npos) << log;
  EXPECT_NE(log.find("referer=http://ref.example/"), std::string::npos) << log;
  EXPECT_NE(log.find("agent=Pullvex (Linux) 1.0"), std::string::npos) << log;
  EXPECT_NE(log.find("cookie=session=abc123"), std::string::npos) << log;
}

// On a slow link the bytes a progress report counts are in the block already: a worker
// killed right after that report loses none of them (not a gathered piece's worth).
TEST_F(WorkerLifeTest, AKilledSegmentWorkerKeepsTheBytesItReported) {
  constexpr std::int64_t kFirst = 4097;
  std::atomic<std::int64_t> reported{-1};
  const auto hook = [&](const WorkerReport& report, int pid) {
    if (report.kind == k(Kind::BytesSoFar) && reported < 0 && std::stoll(report.reportText) > 0) {
      reported = std::stoll(report.reportText);
      kill(pid, SIGKILL);
    }
    return true;
  };
  const HandshakeReply reply{.mode = 20, .rangeFirst = kFirst, .rangeLast = 8 * 1024 * 1024, .segmentIndex = 2};
  const auto result = runWorkerWithPullvex(profileArgs({nginx.url("/slow/slow.bin")}), reply, 60s, hook);
  ASSERT_GT(reported.load(), 0) << result.dump();
  const fs::path block = saveDir() / "slow.bin.block.2";
  ASSERT_TRUE(fs::exists(block));
  const auto size = static_cast<std::int64_t>(fs::file_size(block));
  EXPECT_GE(size, reported.load());
  EXPECT_EQ(sha256OfFile(block), sha256OfPattern(kFirst - 1, size));
}

// Pullvex moves a running segment's end forward (another worker takes the rest): the
// block ends at the byte asked for, or where it had got to when that is already past,
// and the length report says which. Either way the block holds exactly its bytes.
TEST_F(WorkerLifeTest, ASegmentWhoseEndIsMovedEndsThereWithExactlyItsBytes) {
  constexpr std::int64_t kFirst = 100001;
  constexpr std::int64_t kLast = 4000000;
  struct Case {
    const char* name;
    std::int64_t askedLast;  // 0: the first byte, which the worker is past by then
  };
  for (const Case& c : {Case{"ahead", kFirst + 300000}, Case{"behind", 0}}) {
    SCOPED_TRACE(c.name);
    const fs::path block = saveDir() / "slow.bin.block.5";
    fs::remove(block);
    std::atomic<std::int64_t> heldWhenAsked{-1};
    const auto hook = [&](const WorkerReport& report, int pid) {
      if (report.kind == k(Kind::BytesSoFar) && heldWhenAsked < 0) {
        heldWhenAsked = std::stoll(report.reportText);
        sigval value{};
        value.sival_ptr = reinterpret_cast<void*>(static_cast<std::intptr_t>(c.askedLast ? c.askedLast : kFirst));
        EXPECT_EQ(sigqueue(pid, kSegmentCutSignal, value), 0);
      }
      return true;
    };
    const HandshakeReply reply{.mode = 20, .rangeFirst = kFirst, .rangeLast = kLast, .segmentIndex = 5};
    const auto result = runWorkerWithPullvex(profileArgs({nginx.url("/slow/slow.bin")}), reply, 60s, hook);
    ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
    EXPECT_EQ(result.lastKind(), k(Kind::Succeeded));
    // The first length report is the range's, the last one the length the block got.
    std::vector<std::int64_t> lengths;
    for (const auto& r : result.reports)
      if (r.kind == k(Kind::TotalLength)) lengths.push_back(std::stoll(r.reportText));
    ASSERT_EQ(lengths.size(), 2u) << result.dump();
    EXPECT_EQ(lengths.front(), kLast - kFirst + 1);
    const std::int64_t length = lengths.back();
    if (c.askedLast != 0)
      EXPECT_EQ(length, c.askedLast - kFirst + 1);
    else
      EXPECT_GE(length, heldWhenAsked.load());
    EXPECT_LT(length, kLast - kFirst + 1);
    ASSERT_TRUE(fs::exists(block));
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(block)), length);
    EXPECT_EQ(sha256OfFile(block), sha256OfPattern(kFirst - 1, length));
  }
}

}  // namespace
}  // namespace pullvex::test
