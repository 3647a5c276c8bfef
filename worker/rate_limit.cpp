// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/rate_limit.h"

#include <algorithm>

namespace pullvex::worker {

namespace {
// libcurl accepts no smaller receive buffer.
constexpr long kSmallestBuffer = 1024;
// Pieces of about a tenth of a second's worth.
constexpr std::int64_t kPiecesPerSecond = 10;
}  // namespace

RateLimit::Clock::duration RateLimit::count(std::int64_t bytes, Clock::time_point now) {
  if (!m_running) {
    m_running = true;
    m_started = now;
  }
  m_bytes += bytes;
  const auto due = m_started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                 static_cast<double>(m_bytes) / static_cast<double>(m_bytesPerSecond)));
  return due > now ? due - now : Clock::duration::zero();
}

long receiveBufferFor(std::int64_t bytesPerSecond, long fastBuffer) {
  const std::int64_t piece = bytesPerSecond / kPiecesPerSecond;
  return static_cast<long>(std::clamp<std::int64_t>(piece, kSmallestBuffer, fastBuffer));
}

}  // namespace pullvex::worker
