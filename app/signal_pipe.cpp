// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/signal_pipe.h"

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "platform/fd_io.h"

namespace pullvex {
namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGUSR1};

// A signal handler receives no object pointer, so the descriptor is shared through this global; -1
// means there is no pipe to write to.
volatile sig_atomic_t g_writeFd = -1;
struct sigaction g_previous[kSignals.size()];

extern "C" void onSignal(int number) {
  // The handler can interrupt code between a failed call and its look at errno, and write may
  // change it.
  const int savedErrno = errno;
  const int fd = g_writeFd;
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

SignalPipe::SignalPipe() {
  int fds[2];
  // Non-blocking at both ends: the handler cannot hang on a full pipe, and drain stops once the
  // pipe is empty.
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  m_readFd.reset(fds[0]);
  m_writeFd.reset(fds[1]);
  // Set before the handlers are installed, so the first signal already finds the pipe.
  g_writeFd = m_writeFd.get();
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
}

SignalPipe::~SignalPipe() {
  if (!m_readFd.valid()) return;
  for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  g_writeFd = -1;  // before the pipe closes with its owners
}

ReceivedSignals SignalPipe::drain() {
  ReceivedSignals received;
  if (!m_readFd.valid()) return received;
  unsigned char bytes[64];
  for (;;) {
    const ssize_t n = readRetrying(m_readFd.get(), bytes, sizeof bytes);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      // Repeated signals merge into one flag: two SIGINT bytes and a SIGTERM byte still mean one
      // quit.
      if (bytes[i] == SIGINT || bytes[i] == SIGTERM) received.quit = true;
      if (bytes[i] == SIGUSR1) received.checkClipboard = true;
    }
  }
  return received;
}

}  // namespace pullvex
