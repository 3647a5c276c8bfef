// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/refresh_cycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/download_list.h"

namespace pullvex {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Notes the requested delays and never fires. The tests call timerExpired() themselves, so no real
// time passes and the delays can be compared exactly.
class RecordingTimer : public RefreshTimer {
 public:
  void startRefreshTimer(std::chrono::microseconds delay) override { starts.push_back(delay); }
  void stopRefreshTimer() override { ++stops; }
  std::vector<std::chrono::microseconds> starts;
  int stops = 0;
};

class CountingObserver : public DownloadListObserver {
 public:
  void allRowsChanged() override { ++redraws; }
  int redraws = 0;
};

TEST(RefreshCycle, PeriodIsTenthsOfASecond) {
  // One unit is 100 ms, so 15 gives 1500 ms. Zero and negative values give an empty optional,
  // which means no periodic refresh.
  EXPECT_EQ(refreshPeriod(15), std::optional<std::chrono::microseconds>(1s + 500000us));
  EXPECT_EQ(refreshPeriod(5), std::optional<std::chrono::microseconds>(500ms));
  EXPECT_EQ(refreshPeriod(20), std::optional<std::chrono::microseconds>(2s));
  EXPECT_EQ(refreshPeriod(1), std::optional<std::chrono::microseconds>(100ms));
  EXPECT_FALSE(refreshPeriod(0));
  EXPECT_FALSE(refreshPeriod(-3));
}

TEST(RefreshCycle, RealTimeUpdateNeverStartsTheTimer) {
  RecordingTimer timer;
  RefreshCycle cycle(timer);
  cycle.armRefreshTimer(0);
  EXPECT_TRUE(timer.starts.empty());
  EXPECT_FALSE(cycle.refreshPending());
}

TEST(RefreshCycle, BurstOfReportsRedrawsOncePerPeriod) {
  RecordingTimer timer;
  RefreshCycle cycle(timer);
  DownloadList list;
  CountingObserver observer;
  // The list is handed a pointer to the observer, which is declared later and so destroyed first.
  // That is why it is removed again at the end of the test.
  list.addObserver(&observer);
  bool needsRedraw = false;

  cycle.armRefreshTimer(5);
  cycle.armRefreshTimer(5);  // armed already: nothing
  EXPECT_THAT(timer.starts, ElementsAre(500ms));

  needsRedraw = true;  // many reports changed rows
  needsRedraw = true;
  // The flag is passed by reference: an expiry with it set redraws once, clears it and arms the
  // next period. However many reports set it in between, they cost one redraw.
  cycle.timerExpired(list, needsRedraw, 5);
  EXPECT_EQ(observer.redraws, 1);
  EXPECT_FALSE(needsRedraw);
  EXPECT_THAT(timer.starts, ElementsAre(500ms, 500ms));

  cycle.timerExpired(list, needsRedraw, 5);  // nothing changed: no redraw
  EXPECT_EQ(observer.redraws, 1);
  list.removeObserver(&observer);
}

TEST(RefreshCycle, FrequencyChangesTakeEffect) {
  RecordingTimer timer;
  RefreshCycle cycle(timer);
  DownloadList list;
  bool needsRedraw = false;
  cycle.armRefreshTimer(0);
  cycle.armRefreshTimer(15);  // preferences used: 0 -> 15 starts at once
  EXPECT_THAT(timer.starts, ElementsAre(1s + 500000us));
  // The frequency is read anew at each expiry. With 0 the timer is not started again, so the count
  // of starts stays at 1 and nothing is pending.
  cycle.timerExpired(list, needsRedraw, 0);  // changed to 0: the cycle ends here
  EXPECT_EQ(timer.starts.size(), 1u);
  EXPECT_FALSE(cycle.refreshPending());
}

TEST(RefreshCycle, StopAbortsAnArmedRequestOnly) {
  RecordingTimer timer;
  RefreshCycle cycle(timer);
  // Nothing is armed yet, so stop() must not reach the timer. After arming, the same call aborts
  // exactly one request.
  cycle.stop();
  EXPECT_EQ(timer.stops, 0);
  cycle.armRefreshTimer(3);
  cycle.stop();
  EXPECT_EQ(timer.stops, 1);
  EXPECT_FALSE(cycle.refreshPending());
}

}  // namespace
}  // namespace pullvex
