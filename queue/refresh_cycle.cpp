// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/refresh_cycle.h"

#include "core/download_list.h"
#include "engine/download_state.h"

namespace pullvex {

std::optional<std::chrono::microseconds> refreshPeriod(std::int32_t updateFrequency) {
  // Without a period armRefreshTimer() leaves the timer alone. For f = 25 the result is 2 s +
  // 500000 us, that is 2.5 s.
  if (updateFrequency <= 0) return std::nullopt;
  return std::chrono::seconds(updateFrequency / 10) + std::chrono::microseconds((updateFrequency % 10) * 100000);
}

void RefreshCycle::armRefreshTimer(std::int32_t updateFrequency) {
  // Keeps one request in flight: a second call neither restarts nor shortens the running period.
  if (m_pending) return;
  const auto period = refreshPeriod(updateFrequency);
  if (!period) return;
  m_pending = true;
  m_timer.startRefreshTimer(*period);
}

void RefreshCycle::timerExpired(DownloadList& list, bool& listNeedsRedraw, std::int32_t updateFrequency) {
  // Must come before the arming below, which returns at once while m_pending is set and would end
  // the cycle.
  m_pending = false;
  refreshListIfNeeded(list, listNeedsRedraw);
  armRefreshTimer(updateFrequency);
}

void RefreshCycle::timerExpired(Engine& engine, std::int32_t updateFrequency) {
  timerExpired(engine.list, engine.listNeedsRedraw, updateFrequency);
}

void RefreshCycle::stop() {
  if (!m_pending) return;
  m_timer.stopRefreshTimer();
  // Lets a later armRefreshTimer() arm the timer again.
  m_pending = false;
}

bool refreshListIfNeeded(DownloadList& list, bool& listNeedsRedraw) {
  if (!listNeedsRedraw) return false;
  list.notifyAllRowsChanged();
  // Cleared after the redraw, so reports arriving until the next expiry share one redraw.
  listNeedsRedraw = false;
  return true;
}

bool refreshListIfNeeded(Engine& engine) { return refreshListIfNeeded(engine.list, engine.listNeedsRedraw); }

}  // namespace pullvex
