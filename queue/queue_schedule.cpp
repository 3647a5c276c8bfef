// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/queue_schedule.h"

#include <ctime>
#include <utility>

namespace pullvex {
namespace {

// Turns clock readings into start and stop steps for the queue. Times lie on a circle of 10080
// minutes from Monday midnight, and tick() walks the minutes passed since its last call, so one
// ScheduleWatch must be kept between calls. QueueEndWatch likewise remembers whether a run is
// under way.
constexpr int kMinutesAWeek = 7 * kMinutesADay;

// Negative values come into the day too: -30 becomes 1410, 1500 becomes 60.
int minuteOfDay(std::int32_t stored) { return ((stored % kMinutesADay) + kMinutesADay) % kMinutesADay; }

int minuteOfWeek(LocalMinute time) { return time.weekday * kMinutesADay + time.minute; }

bool chosenDay(std::uint8_t days, int weekday) { return ((days >> ((weekday + 7) % 7)) & 1) != 0; }

}  // namespace

LocalMinute localMinuteNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {(local.tm_wday + 6) % 7, local.tm_hour * 60 + local.tm_min};
}

QueueSchedule scheduleOf(const ProgramSettings& settings) {
  QueueSchedule schedule;
  schedule.on = settings.scheduleOn != 0;
  schedule.days = static_cast<std::uint8_t>(settings.scheduleDays & 0x7f);
  schedule.start = minuteOfDay(settings.scheduleStart);
  const int stop = minuteOfDay(settings.scheduleStop);
  if (settings.scheduleStopOn != 0 && stop != schedule.start) schedule.stop = stop;
  const std::int32_t done = settings.whenQueueDone;
  schedule.whenDone = done == 1 ? WhenQueueDone::quit : done == 2 ? WhenQueueDone::suspend : WhenQueueDone::nothing;
  return schedule;
}

ScheduleStep ScheduleWatch::tick(const QueueSchedule& schedule, LocalMinute now) {
  const int at = minuteOfWeek(now);
  // Moves on even while the schedule is off, so switching it on does not replay passed times.
  const std::optional<int> last = std::exchange(m_last, at);
  if (!schedule.on || !last) return ScheduleStep::none;
  // Sunday 23:59 to Monday 00:01 is 1 - 10079 + 10080 = 2; one minute back gives 10079, beyond
  // kLongestGap.
  const int gap = (at - *last + kMinutesAWeek) % kMinutesAWeek;
  if (gap > kLongestGap) return ScheduleStep::none;
  ScheduleStep step = ScheduleStep::none;
  for (int passed = 1; passed <= gap; ++passed) {
    const int minute = (*last + passed) % kMinutesAWeek;
    const int day = minute / kMinutesADay;
    const int time = minute % kMinutesADay;
    if (time == schedule.start && chosenDay(schedule.days, day)) step = ScheduleStep::startQueue;
    const bool overnight = schedule.stop && *schedule.stop < schedule.start;
    // With 22:00 to 06:00, Tuesday's stop goes by Monday's bit; Monday's asks for day -1, which
    // chosenDay takes as Sunday.
    if (schedule.stop && time == *schedule.stop && chosenDay(schedule.days, overnight ? day - 1 : day))
      step = ScheduleStep::stopQueue;
  }
  return step;
}

bool QueueEndWatch::ended(bool queueRuns, int downloadsLeft) {
  // Only a run seen with downloads left sets m_running, so a queue started empty reports no end.
  if (!queueRuns || downloadsLeft > 0) {
    m_running = queueRuns;
    return false;
  }
  return std::exchange(m_running, false);
}

}  // namespace pullvex
