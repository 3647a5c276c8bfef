// SPDX-License-Identifier: GPL-3.0-or-later
// The queue's schedule: "Start queue" at a set time on the chosen days, "Stop queue" at
// another, and what follows once a queue has run to its end (nothing, quit Pullvex,
// suspend the machine). The program's one-second timer asks tick() with the local time
// of its clock; each start and stop time is acted on once, as the clock passes it.
#pragma once

#include <cstdint>
#include <optional>

#include "core/program_settings.h"

namespace pullvex {

enum class WhenQueueDone : std::int32_t { nothing = 0, quit = 1, suspend = 2 };

inline constexpr int kMinutesADay = 24 * 60;

// The wall clock as the schedule reads it: the day of the week (0 Monday .. 6 Sunday)
// and the minute of that day, in local time.
struct LocalMinute {
  int weekday = 0;
  int minute = 0;
  friend bool operator==(const LocalMinute&, const LocalMinute&) = default;
};

// The local time now, from the system's clock and time zone.
[[nodiscard]] LocalMinute localMinuteNow();

struct QueueSchedule {
  bool on = false;
  std::uint8_t days = 0x7f;  // bit 0 Monday .. bit 6 Sunday
  int start = 0;             // minutes after midnight
  std::optional<int> stop;   // before start: the morning after a chosen day
  WhenQueueDone whenDone = WhenQueueDone::nothing;
};

// The schedule as the settings hold it; times out of range are taken into the day.
[[nodiscard]] QueueSchedule scheduleOf(const ProgramSettings& settings);

enum class ScheduleStep { none, startQueue, stopQueue };

class ScheduleWatch {
 public:
  // What the schedule asks for between the last tick and now. A clock that went back,
  // or jumped further than kLongestGap, only sets where the watch stands.
  [[nodiscard]] ScheduleStep tick(const QueueSchedule& schedule, LocalMinute now);

  static constexpr int kLongestGap = 15;  // minutes

 private:
  std::optional<int> m_last;  // minute of the week looked at last
};

// Follows one run of the queue to its end: true once, when a queue that ran has no
// download left and the user did not stop it.
class QueueEndWatch {
 public:
  [[nodiscard]] bool ended(bool queueRuns, int downloadsLeft);

 private:
  bool m_running = false;
};

}  // namespace pullvex
