// SPDX-License-Identifier: GPL-3.0-or-later
// The event loop's share of the engine's work, for tests and benchmarks that run the
// real launcher and report port without the program's loop. Header-only: its users
// link the engine already.
#pragma once

#include <chrono>
#include <functional>

#include <poll.h>

#include "engine/report_port.h"
#include "engine/worker_launcher.h"

namespace pullvex::test {

// Answers the handshakes, starts the queued segments, takes in the reports and the
// ended workers, waiting on their descriptors between rounds, until done() (→ true) or
// the time-out (→ false).
inline bool pumpEngine(ReportPort& port, WorkerLauncher& launcher, const std::function<bool()>& done,
                       std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    launcher.handleHandshakes();
    port.drain();
    launcher.handleEndedWorkers();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd fds[3] = {
      {port.pollFd(), POLLIN, 0}, {launcher.registry().pollFd(), POLLIN, 0}, {launcher.handshakePollFd(), POLLIN, 0}};
    (void)::poll(fds, 3, 20);
  }
}

}  // namespace pullvex::test
