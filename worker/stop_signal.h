// SPDX-License-Identifier: GPL-3.0-or-later
// The worker's stop request: SIGINT from Pullvex's Stop (or the terminal), or a broken
// report connection. Every wait and every transfer callback looks at it, so the worker
// ends within a fraction of a second.
#pragma once

#include <atomic>
#include <chrono>

namespace pullvex::worker {

class StopSignal {
 public:
  [[nodiscard]] bool requested() const;
  void request() { m_requested.store(true); }
  // Sleeps up to `duration`; returns false when a stop came first.
  [[nodiscard]] bool sleepFor(std::chrono::milliseconds duration) const;

 private:
  std::atomic<bool> m_requested{false};
};

// Routes SIGINT (and SIGTERM) into StopSignal::requested(); SIGPIPE and SIGXFSZ are ignored.
void installStopHandlers();

}  // namespace pullvex::worker
