// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "ui/seconds_slider.h"
#include "ui_test_support.h"

namespace pullvex {
namespace {

// Checks the slider's text, first as a plain function of the value and then on a live slider,
// where one tenth of a second is one step and 0 has a wording of its own.
TEST(SecondsSliderText, RealTimeAtZeroElseTenthsWithOneDecimal) {
  const QString realTime = QStringLiteral("real time");
  const struct {
    int value;
    const char* text;
  } cases[] = {{0, "real time"}, {1, "0.1 s"}, {5, "0.5 s"}, {10, "1.0 s"}, {15, "1.5 s"}, {20, "2.0 s"}};
  for (const auto& c : cases) {
    EXPECT_EQ(secondsSliderText(c.value, realTime), QString::fromLatin1(c.text)) << c.value;
  }
}

class SecondsSliderTest : public test::UiTest {};

TEST_F(SecondsSliderTest, LabelFollowsTheValueAndReportsIt) {
  SecondsSlider slider(0, 20, QStringLiteral("real time"));
  EXPECT_EQ(slider.text(), QStringLiteral("real time"));
  // The start value -1 lies outside the slider's range of 0 to 20, so it can't be mistaken for a
  // report.
  int reported = -1;
  QObject::connect(&slider, &SecondsSlider::valueChanged, [&](int value) { reported = value; });
  slider.setValue(15);
  EXPECT_EQ(slider.text(), QStringLiteral("1.5 s"));
  EXPECT_EQ(reported, 15);
  // A value past the end is held at the maximum, so 99 becomes 20 and the label reads "2.0 s".
  slider.setValue(99);
  EXPECT_EQ(slider.value(), 20);
  EXPECT_EQ(slider.text(), QStringLiteral("2.0 s"));
}

}  // namespace
}  // namespace pullvex
