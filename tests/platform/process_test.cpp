// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process.h"
#include "platform/open_file_limit.h"

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace pullvex {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts a small helper program as a real child process and checks what spawnProcess, ChildProcess
// and runShellCommand do with descriptors, signals, exit statuses and reaping. The helper's first
// argument picks its behaviour and its second is the output path, so a test starts it, waits for
// it to end and then reads that file. The fixture gives each test its own temporary directory.
// Several tests end by looking for zombies among this process's children, which shows that nothing
// was left unreaped.
const std::string kHelper = PLATFORM_FD3_ECHO;

// Each argument is followed by a NUL, the last one included, so {"a", ""} becomes "a\0\0" and an
// empty argument still leaves a byte to compare.
std::string joinedWithNuls(const std::vector<std::string>& arguments) {
  std::string text;
  for (const auto& argument : arguments) text += argument + '\0';
  return text;
}

bool fileSays(const fs::path& file, const std::string& text) { return test::readFile(file) == text; }

// Children of this process that have ended but were never reaped.
std::vector<pid_t> zombieChildren() {
  std::vector<pid_t> zombies;
  // 'Z' is the state letter Linux gives to a process that has ended and still waits for its parent
  // to collect the status.
  for (const test::ChildProcess& child : test::childrenOfThisProcess())
    if (child.state == 'Z') zombies.push_back(child.pid);
  return zombies;
}

class ProcessTest : public ::testing::Test {
 protected:
  // Must stay above m_out, whose initializer calls m_dir.path(); members are initialized in the
  // order of their declaration.
  test::TempDir m_dir{"pullvex-process"};
  fs::path m_out = m_dir.path() / "out";

  // Puts argv[0] in front and leaves fd3 as given: std::nullopt means no extra arguments at all,
  // which is not the same as an empty list. A failed spawn is recorded as a test failure and
  // yields a default ChildProcess, so the test goes on to its next check.
  ChildProcess start(const std::vector<std::string>& arguments,
                     const std::optional<std::vector<std::string>>& fd3 = std::nullopt) {
    std::vector<std::string> argv = {"fd3_echo"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto child = spawnProcess(kHelper, argv, fd3);
    EXPECT_TRUE(child.ok()) << child.error().message;
    return child.ok() ? std::move(child).value() : ChildProcess();
  }
};

TEST_F(ProcessTest, ArgumentsOnFd3ArriveExactly) {
  // Empty strings stand in the middle and at the end because those are the ones a join or split
  // would lose. Quotes, backslashes and shell characters must arrive as they are.
  const std::vector<std::string> arguments = {"--tries=3",
                                              "",
                                              "two words",
                                              "\"double\"",
                                              "'single'",
                                              "back\\slash",
                                              "line\nbreak",
                                              "tab\there",
                                              "Grüße ✓ 日本",
                                              "$HOME `id` ;|&",
                                              "-P",
                                              "/tmp/save dir/",
                                              "http://u:p@h/f?a=1&b=2",
                                              ""};
  ChildProcess child = start({"echo", m_out.string()}, arguments);
  const auto status = child.waitForExit(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_EQ(test::readFile(m_out), joinedWithNuls(arguments));
}

TEST_F(ProcessTest, AnEmptyArgumentListIsAnImmediateEof) {
  // An engaged but empty list: the helper finds fd 3 at its end at once and writes an output file
  // with nothing in it.
  ChildProcess child = start({"echo", m_out.string()}, std::vector<std::string>{});
  ASSERT_TRUE(child.waitForExit(10s));
  EXPECT_TRUE(fs::exists(m_out));
  EXPECT_EQ(test::readFile(m_out), "");
}

TEST_F(ProcessTest, ALongArgumentListLargerThanThePipeArrivesWhole) {
  std::vector<std::string> arguments;
  // 3000 arguments of 100 letters, up to four digits and a NUL make 313,890 bytes, far above the
  // usual 64 KiB pipe, so the parent has to keep writing while the child reads. The number at the
  // end makes every argument unique, so a lost or swapped one shows.
  for (int i = 0; i < 3000; ++i)
    arguments.push_back(std::string(100, static_cast<char>('a' + i % 26)) + std::to_string(i));
  ChildProcess child = start({"echo", m_out.string()}, arguments);
  ASSERT_TRUE(child.waitForExit(10s));
  EXPECT_EQ(test::readFile(m_out), joinedWithNuls(arguments));
}

TEST_F(ProcessTest, AChildThatNeverReadsFd3CannotHoldTheParent) {
  // More than the largest pipe the kernel grants without privileges.
  std::vector<std::string> arguments(40, std::string(64 * 1024, 'x'));
  const auto before = std::chrono::steady_clock::now();
  // Calls spawnProcess directly because start() would count the expected error as a failure. The
  // list is 40 times 64 KiB, over 2.5 MiB.
  auto child = spawnProcess(kHelper, {"fd3_echo", "ignore-fd3", m_out.string()}, arguments);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 20s);
  if (child.ok()) {
    // The pipe took everything after all (a large pipe-max-size); nothing to prove.
    child.value().kill();
    (void)child.value().waitForExit(5s);
    GTEST_SKIP() << "the pipe holds the whole list";
  }
  // No ChildProcess comes back with an error, so the caller has nothing to reap with; spawnProcess
  // must have dealt with the child before it returned.
  EXPECT_EQ(child.error().code, ETIMEDOUT);
  EXPECT_TRUE(zombieChildren().empty());
}

TEST_F(ProcessTest, AChildThatEndsWithoutReadingFd3DoesNotTakeTheParentWithIt) {
  // The write after the child has gone would raise SIGPIPE, which ends this test binary
  // unless the write is guarded.
  std::vector<std::string> arguments(40, std::string(64 * 1024, 'y'));
  auto child = spawnProcess(kHelper, {"fd3_echo", "exit", m_out.string(), "0"}, arguments);
  if (child.ok()) GTEST_SKIP() << "the pipe holds the whole list";
  // EPIPE rather than ETIMEDOUT: once the child's end of the pipe is closed the write fails at
  // once, with no need to wait for the time limit.
  EXPECT_EQ(child.error().code, EPIPE);
  EXPECT_TRUE(zombieChildren().empty());
}

TEST_F(ProcessTest, TheChildGetsDevNullAndNoOtherFds) {
  const int leaked = ::open("/dev/zero", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(leaked, 0);
  // The extra descriptor is open across the spawn and is closed only after the child has ended, so
  // a child that inherits descriptors would list it.
  ChildProcess child = start({"fds", m_out.string()}, std::vector<std::string>{"x"});
  ASSERT_TRUE(child.waitForExit(10s));
  ::close(leaked);
  const std::string fds = test::readFile(m_out);
  EXPECT_NE(fds.find("fd 0 /dev/null\n"), std::string::npos) << fds;
  EXPECT_NE(fds.find("fd 1 /dev/null\n"), std::string::npos) << fds;
  EXPECT_NE(fds.find("fd 2 /dev/null\n"), std::string::npos) << fds;
  // The link of a pipe reads "pipe:" and an inode number that differs from run to run, so only the
  // start is compared.
  EXPECT_NE(fds.find("fd 3 pipe:"), std::string::npos) << fds;
  // Looks for the lowest number after fd 3; the search for /dev/zero below finds the leaked
  // descriptor under whatever number it has.
  EXPECT_EQ(fds.find("fd 4"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("/dev/zero"), std::string::npos) << fds;

  // Uses m_out again, so this list has to replace the first one, which did hold an fd 3 line.
  ChildProcess plain = start({"fds", m_out.string()});
  ASSERT_TRUE(plain.waitForExit(10s));
  EXPECT_EQ(test::readFile(m_out).find("fd 3"), std::string::npos) << "no fd 3 without extra arguments";
}

TEST_F(ProcessTest, InterruptReachesALiveChildEvenWhenTheParentBlocksOrIgnoresSigint) {
  sigset_t blocked;
  sigset_t old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  // A blocked signal mask survives fork and exec. Without a reset in the child, SIGINT would stay
  // pending there and the helper would never be interrupted. The parent's own mask is put back
  // right after the start.
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &old), 0);
  auto oldHandler = std::signal(SIGTERM, SIG_IGN);
  ChildProcess child = start({"wait-sigint", m_out.string()});
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  std::signal(SIGTERM, oldHandler);

  // An interrupt sent before the helper is ready could meet the default action and end it by
  // signal, which would make status->exited false below.
  ASSERT_TRUE(test::waitUntil([&] { return fileSays(m_out, "ready"); }, 10s));
  EXPECT_TRUE(child.interrupt());
  const auto status = child.waitForExit(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  // An exit code, together with the text in the file, shows that the helper handled the signal and
  // ended by itself.
  EXPECT_EQ(status->exitCode, 3);
  EXPECT_EQ(test::readFile(m_out), "interrupted");
}

TEST_F(ProcessTest, AnEndedAndReapedChildIsNeverSignalled) {
  ChildProcess child = start({"exit", m_out.string(), "7"});
  const auto status = child.waitForExit(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->exitCode, 7);
  EXPECT_TRUE(child.reaped());
  // After reaping, the kernel may give the pid to an unrelated process, so both calls must refuse
  // instead of sending.
  EXPECT_FALSE(child.interrupt());
  EXPECT_FALSE(child.kill());
  EXPECT_EQ(child.tryReap()->exitCode, 7) << "the status stays";
  // A /proc entry alone proves nothing, as the pid may be in use again; this fails only if a
  // zombie child is left as well.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(child.pid()) + "/stat") && !zombieChildren().empty());
}

TEST_F(ProcessTest, AnEndedButUnreapedChildIsNotSignalledEither) {
  ChildProcess child = start({"exit", m_out.string(), "0"});
  ASSERT_GE(child.pidfd(), 0);
  // Polling the pidfd tells that the child has ended without reaping it, so the checks below meet
  // a real zombie.
  pollfd entry{child.pidfd(), POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, 10000), 1) << "the pidfd becomes readable when the child ends";
  // The kernel accepts a signal for a zombie without complaint, so false can only come from a
  // check made beforehand.
  EXPECT_FALSE(child.interrupt());
  EXPECT_TRUE(child.tryReap());
}

TEST_F(ProcessTest, TryReapDoesNotBlockAndKillEndsTheChild) {
  ChildProcess child = start({"wait-sigint", m_out.string()});
  // An empty result means the child still runs; this helper mode waits for a signal and doesn't
  // end by itself meanwhile.
  EXPECT_FALSE(child.tryReap());
  EXPECT_TRUE(child.kill());
  const auto status = child.waitForExit(10s);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->exited);
  EXPECT_EQ(status->signalNumber, SIGKILL);
  EXPECT_TRUE(zombieChildren().empty());
}

TEST_F(ProcessTest, AProgramThatCannotStartIsAnError) {
  // The failed exec must reach the caller as its errno, not as a child that exits early. The fd 3
  // list makes this start go through the pipe setup too.
  auto missing = spawnProcess((m_dir.path() / "no-such-program").string(), {"x"}, std::vector<std::string>{"a"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ENOENT);
  // An argv without even an argv[0] is refused although the path is good.
  EXPECT_FALSE(spawnProcess(kHelper, {}).ok());
  EXPECT_TRUE(zombieChildren().empty());
}

TEST_F(ProcessTest, ShellCommandsRunDetachedAndLeaveNoZombie) {
  const fs::path file = m_dir.path() / "shell out";
  // Quotes, a redirection and a variable: the text reaches the shell unchanged.
  const std::string command = "printf '%s|%s' \"a  b\" \"$0\" > '" + file.string() + "'";
  ASSERT_TRUE(runShellCommand(command).ok());
  // The shell creates the file for the redirection before printf writes to it, so existence alone
  // would be too early.
  ASSERT_TRUE(test::waitUntil([&] { return fs::exists(file) && !test::readFile(file).empty(); }, 10s));
  // The two spaces show that the text was not split and joined again, and $0 shows which shell ran
  // it.
  EXPECT_EQ(test::readFile(file), "a  b|/bin/sh");
  EXPECT_TRUE(zombieChildren().empty());

  const auto before = std::chrono::steady_clock::now();
  // The command sleeps twice as long as the limit below, so a caller that waited for it would fail
  // the test.
  ASSERT_TRUE(runShellCommand("sleep 60").ok());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 30s) << "the caller does not wait for the command";
  EXPECT_TRUE(zombieChildren().empty());
}

// A session's soft limit of 1024 would leave a 999-segment download without descriptors.
TEST(OpenFileLimitTest, TheSoftLimitIsLiftedToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max == RLIM_INFINITY || before.rlim_max < 512)
    GTEST_FAIL() << "a hard limit this test can lower under";
  rlimit lowered = before;
  lowered.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_EQ(raiseOpenFileLimit(), static_cast<long>(before.rlim_max));
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  (void)::setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace
}  // namespace pullvex
