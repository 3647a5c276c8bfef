// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fd_io.h"

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pullvex {
namespace {

using namespace std::chrono_literals;

// A handler installed without SA_RESTART, so a blocked read returns EINTR when it runs.
class InterruptingTimer {
 public:
  InterruptingTimer() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, &m_old);
    itimerval every{{0, 20000}, {0, 20000}};  // every 20 ms
    ::setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~InterruptingTimer() {
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &m_old, nullptr);
  }
  InterruptingTimer(const InterruptingTimer&) = delete;
  InterruptingTimer& operator=(const InterruptingTimer&) = delete;

 private:
  struct sigaction m_old {};
};

TEST(FdIoTest, ReadsAndWritesGoOnThroughSignalsAndReportTheEnd) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const std::string text(200000, 'x');  // more than a pipe holds: the writer blocks too
  int writeError = -1;
  InterruptingTimer timer;
  std::thread writer([&] {
    sigset_t alarm;  // the signals go to the reader
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    std::this_thread::sleep_for(100ms);  // the reader waits through several signals first
    writeError = writeAll(pipeFds[1], text);
    ::close(pipeFds[1]);
  });
  std::string got(text.size() + 10, '\0');
  const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
  const ssize_t n = readFull(pipeFds[0], got.data(), got.size());
  const ssize_t atEnd = readRetrying(pipeFds[0], got.data(), 1);
  ::close(pipeFds[0]);  // a reader that gave up must not leave the writer blocked
  writer.join();
  std::signal(SIGPIPE, oldPipe);
  EXPECT_EQ(writeError, 0);
  ASSERT_EQ(n, static_cast<ssize_t>(text.size()));  // the stream's end, short of the asked size
  got.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(got, text);
  EXPECT_EQ(atEnd, 0);
}

TEST(FdIoTest, AWriteThatFailsGivesItsError) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[0]);
  const auto old = std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(writeAll(pipeFds[1], "abc"), EPIPE);
  std::signal(SIGPIPE, old);
  ::close(pipeFds[1]);
  EXPECT_EQ(writeAll(-1, "abc"), EBADF);
}

}  // namespace
}  // namespace pullvex
