// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/progress_meter.h"

#include <cstdio>
#include <ctime>

namespace pullvex::worker {

using namespace std::chrono_literals;

namespace {
// The speed shown is the rate over the last few seconds, so it follows changes.
constexpr auto kRateWindow = 3s;
}  // namespace

// Divides by 1024 until the value is below 1024 or the unit is G/s, the last one: 1536 gives
// "1.50" and "K/s", 500 gives "500" and "B/s".
RateText rateText(double bytesPerSecond) {
  static constexpr const char* kUnits[] = {"B/s", "K/s", "M/s", "G/s"};
  int unit = 0;
  while (bytesPerSecond >= 1024.0 && unit < 3) {
    bytesPerSecond /= 1024.0;
    ++unit;
  }
  char value[32];
  std::snprintf(value, sizeof value, unit == 0 ? "%.0f" : "%.2f", bytesPerSecond);
  return {value, kUnits[unit]};
}

std::string clockText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

ProgressMeter::ProgressMeter(Reporter& reporter, std::int64_t total, std::int64_t startOffset)
    : m_reporter(reporter), m_total(total), m_startOffset(startOffset) {
  // The first sample holds the resumed bytes, so they never count as speed. It also means
  // m_samples is not empty when currentRate reads its front.
  m_samples.emplace_back(m_started, startOffset);
}

bool ProgressMeter::due(std::int64_t done) const {
  return done != m_lastDone && Clock::now() - m_lastSent >= kMinInterval;
}

// Makes the same test as due(), but reads the clock once, so the sample and m_lastSent carry the
// same time.
void ProgressMeter::update(std::int64_t done) {
  const auto now = Clock::now();
  if (done == m_lastDone || now - m_lastSent < kMinInterval) return;
  // The trim below leaves at least two samples, so a rate survives a long stall: with samples at
  // 0, 1 and 5 s the first is dropped and the rate is measured from 1 s.
  m_samples.emplace_back(now, done);
  while (m_samples.size() > 2 && now - m_samples.front().first > kRateWindow) m_samples.pop_front();
  send(done, false);
  m_lastSent = now;
}

void ProgressMeter::finish(std::int64_t done) {
  m_samples.emplace_back(Clock::now(), done);
  send(done, true);
}

double ProgressMeter::currentRate(std::int64_t done) const {
  const auto& [firstTime, firstDone] = m_samples.front();
  const double seconds = std::chrono::duration<double>(Clock::now() - firstTime).count();
  return seconds > 0 ? static_cast<double>(done - firstDone) / seconds : 0.0;
}

// m_sessionBytes is set only in send(), so this covers the bytes up to the last report; after
// finish() that is the whole session.
double ProgressMeter::averageRate() const {
  const double seconds = std::chrono::duration<double>(Clock::now() - m_started).count();
  return seconds > 0 ? static_cast<double>(m_sessionBytes) / seconds : 0.0;
}

void ProgressMeter::send(std::int64_t done, bool final) {
  m_lastDone = done;
  m_sessionBytes = done - m_startOffset;
  // An unknown or zero total gives no percentage, which also avoids a division by zero. The
  // division rounds down, so 999 of 1000 bytes is 99, and bytes past the total stay at 100.
  if (m_total > 0) {
    const std::int64_t percent = std::min<std::int64_t>(100, done * 100 / m_total);
    m_reporter.report(Kind::Percent, std::to_string(percent));
  }
  m_reporter.report(Kind::BytesSoFar, std::to_string(done));
  const double rate = currentRate(done);
  const RateText speed = rateText(rate);
  m_reporter.report(Kind::SpeedValue, speed.value);
  m_reporter.report(Kind::SpeedUnit, speed.unit);
  const auto now = Clock::now();
  // The time left has its own, slower pace; the final set passes it regardless.
  if (!final && now - m_lastTimeLeftSent < kTimeLeftInterval) return;
  m_lastTimeLeftSent = now;
  sendTimeLeft(done, rate);
}

void ProgressMeter::sendTimeLeft(std::int64_t done, double rate) {
  // Without a total or while nothing arrives there is no estimate, so nothing is reported.
  if (m_total <= 0 || rate <= 0) return;
  const auto left = static_cast<std::int64_t>(static_cast<double>(std::max<std::int64_t>(0, m_total - done)) / rate);
  // Minutes and seconds have different kinds depending on whether hours precede them: 3725 s is
  // sent as 1, 2 and 5 with the hour kinds, 125 s as 2 and 5 without.
  if (left >= 3600) {
    m_reporter.report(Kind::LeftHours, std::to_string(left / 3600));
    m_reporter.report(Kind::LeftMinutesAfterHours, std::to_string(left / 60 % 60));
    m_reporter.report(Kind::LeftSecondsAfterMinutes, std::to_string(left % 60));
  } else {
    m_reporter.report(Kind::LeftMinutes, std::to_string(left / 60));
    m_reporter.report(Kind::LeftSeconds, std::to_string(left % 60));
  }
}

}  // namespace pullvex::worker
