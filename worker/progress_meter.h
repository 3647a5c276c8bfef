// SPDX-License-Identifier: GPL-3.0-or-later
// Progress reports of one transfer: percentage, bytes so far and speed at most five
// times a second (a terminal progress bar's pace), time left at most once a second, plus
// one final set, so a fast transfer never floods Pullvex.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "worker/reporter.h"

namespace pullvex::worker {

// "12.50" and "K/s" for a rate in bytes per second, in powers of 1024.
struct RateText {
  std::string value;
  std::string unit;
};
[[nodiscard]] RateText rateText(double bytesPerSecond);
// "HH:MM:SS" of the local time now.
[[nodiscard]] std::string clockText();

class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kMinInterval = std::chrono::milliseconds(200);
  static constexpr auto kTimeLeftInterval = std::chrono::seconds(1);

  // `total` is the whole length (−1 when unknown); `startOffset` the bytes the file
  // had already (a resume), which count as done but not towards the speed.
  ProgressMeter(Reporter& reporter, std::int64_t total, std::int64_t startOffset);

  // `done` counts from the start of the file. Reports only when due().
  void update(std::int64_t done);
  // An update with `done` would report now: it changed and kMinInterval has passed.
  [[nodiscard]] bool due(std::int64_t done) const;
  // The last set of reports, whatever the time.
  void finish(std::int64_t done);
  // The whole length changed (a segment whose end was moved).
  void setTotal(std::int64_t total) { m_total = total; }
  // Average speed of this session in bytes per second.
  [[nodiscard]] double averageRate() const;

 private:
  void send(std::int64_t done, bool final);
  void sendTimeLeft(std::int64_t done, double rate);
  [[nodiscard]] double currentRate(std::int64_t done) const;

  Reporter& m_reporter;
  std::int64_t m_total;
  std::int64_t m_startOffset;
  Clock::time_point m_started = Clock::now();
  Clock::time_point m_lastSent{};
  Clock::time_point m_lastTimeLeftSent{};
  std::int64_t m_lastDone = -1;
  std::deque<std::pair<Clock::time_point, std::int64_t>> m_samples;
  std::int64_t m_sessionBytes = 0;
};

}  // namespace pullvex::worker
