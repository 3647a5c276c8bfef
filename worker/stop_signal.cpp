// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/stop_signal.h"

#include <csignal>
#include <thread>

namespace pullvex::worker {

namespace {
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onStopSignal(int) { g_interrupted = 1; }
}  // namespace

bool StopSignal::requested() const { return g_interrupted != 0 || m_requested.load(); }

bool StopSignal::sleepFor(std::chrono::milliseconds duration) const {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) {
    if (requested()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(std::chrono::milliseconds(50), duration));
  }
  return !requested();
}

void installStopHandlers() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  // A file grown past the size limit is a write error to report, not a reason to die.
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace pullvex::worker
