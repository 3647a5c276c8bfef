// SPDX-License-Identifier: GPL-3.0-or-later
// --limit-rate: holds a transfer's average rate at the limit. libcurl's own limit reads
// many buffers per pass before it looks at the rate, so a fast link runs far past it;
// here the pause comes after every piece handed over, and TCP slows the sender down.
#pragma once

#include <chrono>
#include <cstdint>

namespace pullvex::worker {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // `bytesPerSecond` > 0; the clock starts with the first piece counted.
  explicit RateLimit(std::int64_t bytesPerSecond) : m_bytesPerSecond(bytesPerSecond) {}

  // Counts `bytes` more and returns how long to wait so that the average since the first
  // piece stays at the limit (zero when the transfer is behind it).
  [[nodiscard]] Clock::duration count(std::int64_t bytes, Clock::time_point now = Clock::now());

 private:
  std::int64_t m_bytesPerSecond;
  std::int64_t m_bytes = 0;
  Clock::time_point m_started{};
  bool m_running = false;
};

// A libcurl receive buffer for a limited transfer: small against the limit, so each
// piece is a short pause and the rate stays even.
[[nodiscard]] long receiveBufferFor(std::int64_t bytesPerSecond, long fastBuffer);

}  // namespace pullvex::worker
