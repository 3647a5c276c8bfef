// SPDX-License-Identifier: GPL-3.0-or-later
// The schedule's start and stop as the clock passes them, on the chosen days only, and
// the end of a queue's run.
#include "queue/queue_schedule.h"

#include <gtest/gtest.h>

namespace pullvex {
namespace {

// Days count from Monday as 0 to Sunday as 6, and each is the number of its bit in the schedule's
// day mask: 0x1f sets bits 0 to 4, so bit 6, Sunday, is clear.
constexpr int kMonday = 0;
constexpr int kTuesday = 1;
constexpr int kSunday = 6;

// Both times are minutes since midnight; an empty stop means the schedule starts the queue and
// never asks to stop it.
QueueSchedule weekdaysAt(int start, std::optional<int> stop) {
  QueueSchedule schedule;
  schedule.on = true;
  schedule.days = 0x1f;  // Monday to Friday
  schedule.start = start;
  schedule.stop = stop;
  return schedule;
}

// Each case: the watch at one time, then at the next; what the second tick asks.
TEST(ScheduleWatch, ActsOnceAsTheClockPassesAStartOrAStopOnAChosenDay) {
  // The stop (360) lies before the start (1320), so it belongs to the morning after a chosen day:
  // Tuesday 06:00 ends Monday's run, while Monday 06:00 would end Sunday's, and Sunday is not
  // chosen.
  const QueueSchedule schedule = weekdaysAt(22 * 60, 6 * 60);  // 22:00, stop 06:00 next morning
  const struct {
    const char* what;
    LocalMinute before, now;
    ScheduleStep step;
  } cases[] = {
    {"the start minute comes", {kMonday, 22 * 60 - 1}, {kMonday, 22 * 60}, ScheduleStep::startQueue},
    {"a tick passes over it", {kMonday, 21 * 60 + 58}, {kMonday, 22 * 60 + 3}, ScheduleStep::startQueue},
    {"still the same minute", {kMonday, 22 * 60}, {kMonday, 22 * 60}, ScheduleStep::none},
    {"a day not chosen", {kSunday, 22 * 60 - 1}, {kSunday, 22 * 60}, ScheduleStep::none},
    {"the stop the morning after", {kTuesday, 6 * 60 - 1}, {kTuesday, 6 * 60}, ScheduleStep::stopQueue},
    {"no stop on Monday morning", {kMonday, 6 * 60 - 1}, {kMonday, 6 * 60}, ScheduleStep::none},
    {"over midnight of Sunday", {kSunday, kMinutesADay - 1}, {kMonday, 0}, ScheduleStep::none},
    {"a jump of hours", {kMonday, 20 * 60}, {kMonday, 23 * 60}, ScheduleStep::none},
    {"a clock that went back", {kMonday, 22 * 60 + 5}, {kMonday, 22 * 60}, ScheduleStep::none},
  };
  for (const auto& c : cases) {
    // Each case needs a new watch, since the first tick just gives it a time to compare with. The
    // second tick acts on what lies between the two: 21:58 to 22:03 passes the start, but a jump
    // from 20:00 to 23:00 is too long to count.
    ScheduleWatch watch;
    EXPECT_EQ(watch.tick(schedule, c.before), ScheduleStep::none) << c.what;
    EXPECT_EQ(watch.tick(schedule, c.now), c.step) << c.what;
  }
}

TEST(ScheduleWatch, AScheduleThatIsOffOrJustStartedAsksNothing) {
  QueueSchedule off = weekdaysAt(60, std::nullopt);
  off.on = false;
  ScheduleWatch watch;
  EXPECT_EQ(watch.tick(off, {kMonday, 59}), ScheduleStep::none);
  EXPECT_EQ(watch.tick(off, {kMonday, 60}), ScheduleStep::none);
  // The first tick falls on the start minute itself, with no earlier time to have passed it from,
  // so nothing is asked.
  ScheduleWatch fresh;
  EXPECT_EQ(fresh.tick(weekdaysAt(60, std::nullopt), {kMonday, 60}), ScheduleStep::none);
}

TEST(ScheduleOf, TakesTheStoredItemsIntoTheDay) {
  ProgramSettings settings;
  settings.scheduleOn = 1;
  settings.scheduleDays = 0xff;
  // 1470 wraps to minute 30, which is also the stored stop, so the stop is dropped. The day mask
  // loses its eighth bit, and 7, which names no action, reads as nothing.
  settings.scheduleStart = kMinutesADay + 30;
  settings.scheduleStopOn = 1;
  settings.scheduleStop = 30;  // the start's own minute: no stop
  settings.whenQueueDone = 7;
  const QueueSchedule schedule = scheduleOf(settings);
  EXPECT_TRUE(schedule.on);
  EXPECT_EQ(schedule.days, 0x7f);
  EXPECT_EQ(schedule.start, 30);
  EXPECT_FALSE(schedule.stop);
  EXPECT_EQ(schedule.whenDone, WhenQueueDone::nothing);
  // A negative time wraps from the end of the day: -60 becomes 1380, 23:00. It differs from the
  // start now, so the stop is kept.
  settings.scheduleStop = -60;
  settings.whenQueueDone = 2;
  EXPECT_EQ(scheduleOf(settings).stop, kMinutesADay - 60);
  EXPECT_EQ(scheduleOf(settings).whenDone, WhenQueueDone::suspend);
}

TEST(QueueEndWatch, TellsTheEndOfARunOnceAndNotAStopOrAnEmptyStart) {
  // The end is told on the step from some rows left to none while the queue runs, so the calls
  // below depend on each other's order.
  QueueEndWatch watch;
  EXPECT_FALSE(watch.ended(true, 0));  // started with nothing to do
  EXPECT_FALSE(watch.ended(true, 2));
  EXPECT_FALSE(watch.ended(true, 1));
  EXPECT_TRUE(watch.ended(true, 0));
  EXPECT_FALSE(watch.ended(true, 0));
  EXPECT_FALSE(watch.ended(true, 3));
  // Being stopped makes the watch forget the 3 rows left, so the next call with none left is no
  // end.
  EXPECT_FALSE(watch.ended(false, 3));  // "Stop queue"
  EXPECT_FALSE(watch.ended(true, 0));
}

}  // namespace
}  // namespace pullvex
