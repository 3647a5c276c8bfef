// SPDX-License-Identifier: GPL-3.0-or-later
// The periodic redraw of the download list. With an update frequency f above 0 (in
// tenths of a second) reports only mark the list, and a one-shot timer redraws it at
// most once per period; with f = 0 reports redraw their rows at once and the timer
// never runs. Nothing here starts a download: the queue runs only what the user starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace pullvex {

class DownloadList;
struct Engine;

// f / 10 s + (f mod 10) * 100000 us; nothing for f <= 0 (real-time update).
[[nodiscard]] std::optional<std::chrono::microseconds> refreshPeriod(std::int32_t updateFrequency);

// The one-shot timer of the event loop (a QTimer in the program, a fake in tests).
class RefreshTimer {
 public:
  virtual ~RefreshTimer() = default;
  virtual void startRefreshTimer(std::chrono::microseconds delay) = 0;
  virtual void stopRefreshTimer() = 0;
};

class RefreshCycle {
 public:
  explicit RefreshCycle(RefreshTimer& timer) : m_timer(timer) {}

  // Does nothing while the timer is armed or when f is 0; otherwise arms it for the
  // period. Called after the queue is loaded and after the preferences are used/saved.
  void armRefreshTimer(std::int32_t updateFrequency);
  // The timer went off: marks it not armed, redraws the list if a report asked for
  // it, and arms it again (a frequency changed to 0 ends the cycle here).
  void timerExpired(DownloadList& list, bool& listNeedsRedraw, std::int32_t updateFrequency);
  void timerExpired(Engine& engine, std::int32_t updateFrequency);
  // Shutdown: an armed request is aborted.
  void stop();
  [[nodiscard]] bool refreshPending() const { return m_pending; }

 private:
  RefreshTimer& m_timer;
  bool m_pending = false;
};

// Redraws every row of the list when listNeedsRedraw is set, and clears the flag.
// Returns whether it redrew.
bool refreshListIfNeeded(DownloadList& list, bool& listNeedsRedraw);
bool refreshListIfNeeded(Engine& engine);

}  // namespace pullvex
