// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/program_settings.h"
#include "ui/pen_colors.h"
#include "ui/speedometer.h"
#include "ui_test_support.h"

namespace pullvex {
namespace {

using Series = std::array<std::int32_t, SpeedOMeter::sampleCount>;

// Feeds series of 64 speeds to the meter and reads back the row for each one, where 0 is the top
// row and 19 the bottom. The expected rows follow 19 - value * 20 / range, held within 0 to 19,
// with the range being the largest value less the smallest. The pen texts are declared before the
// meter because it goes on reading them when its pens are reloaded, so they must be built first
// and destroyed last.
class SpeedOMeterTest : public test::UiTest {
 protected:
  std::string pen{kDefaultSpeedometerPen};
  std::string background{kDefaultSpeedometerBackground};
  SpeedOMeter meter{pen, background};

  std::array<int8_t, SpeedOMeter::sampleCount> draw(const Series& series) {
    meter.setSamples(std::span<const std::int32_t, SpeedOMeter::sampleCount>(series));
    return meter.samples();
  }
};

TEST_F(SpeedOMeterTest, EqualValuesGiveAFlatLineOnTheBottomRow) {
  // Equal values have a range of 0, which can't be divided by. Every sample then lies on the
  // bottom row, however large the value is.
  for (const std::int32_t value : {0, 7, 123456, -5}) {
    Series series{};
    series.fill(value);
    for (const int8_t sample : draw(series)) EXPECT_EQ(sample, 19) << "value " << value;
  }
}

TEST_F(SpeedOMeterTest, OnlyTheNewestValueRisesToTheTopRow) {
  Series series{};
  // Index 63 is the newest sample. With a range of 100 it scales to 20, one more than the bottom
  // row's number, and is held at row 0.
  series[63] = 100;
  const auto samples = draw(series);
  for (int i = 0; i < 63; ++i) EXPECT_EQ(samples[i], 19) << i;
  EXPECT_EQ(samples[63], 0);
}

TEST_F(SpeedOMeterTest, TenThenTwentyLandOnRowsNineAndZero) {
  Series series{};
  // The range is 20, so 10 scales to 10 and lands on row 19 - 10 = 9, while 20 scales to 20 and is
  // held at row 0.
  series[62] = 10;
  series[63] = 20;
  const auto samples = draw(series);
  EXPECT_EQ(samples[61], 19);
  EXPECT_EQ(samples[62], 9);
  EXPECT_EQ(samples[63], 0);
}

TEST_F(SpeedOMeterTest, NegativeValuesSitOnTheBottomRow) {
  Series series{};
  series[0] = -500;
  series[1] = -1;
  // The range runs from -500 to 1000, which is 1500. The quotient 13.3 is cut to 13, and 19 - 13
  // gives row 6.
  series[63] = 1000;
  const auto samples = draw(series);
  EXPECT_EQ(samples[0], 19);
  EXPECT_EQ(samples[1], 19);
  EXPECT_EQ(samples[63], 6) << "1000 * 20 / 1500 = 13.3: the range counts, the minimum is not subtracted";
}

TEST_F(SpeedOMeterTest, TheMinimumIsNotSubtracted) {
  // Range 10 scales by 2: 10 becomes 20 and both values reach the top line.
  Series series{};
  series.fill(10);
  series[63] = 20;
  for (const int8_t sample : draw(series)) EXPECT_EQ(sample, 0);
}

TEST_F(SpeedOMeterTest, ExtremeValuesNeitherWrapNorLeaveTheBox) {
  Series series{};
  // The range here is 4294967295, which does not fit in 32 signed bits, and neither does a value
  // this large times 20. The scaling needs wider numbers to keep the rows within 0 to 19.
  series.fill(INT32_MIN);
  series[63] = INT32_MAX;
  const auto samples = draw(series);
  for (const int8_t sample : samples) {
    EXPECT_GE(sample, 0);
    EXPECT_LE(sample, 19);
  }
  EXPECT_EQ(samples[0], 19);
}

TEST_F(SpeedOMeterTest, InnerBoxIsFixedAt128By20) {
  const QSize hint = meter.sizeHint();
  // The frame lies outside the drawing area and is counted on both sides. The width of 128 gives
  // two columns to each of the 64 samples.
  const int frame = 2 * meter.frameWidth();
  EXPECT_EQ(hint, QSize(128 + frame, 20 + frame));
  EXPECT_EQ(meter.minimumSizeHint(), hint);
}

TEST_F(SpeedOMeterTest, DefaultPensAreGreenOnBlackAndReloadTakesNewOnes) {
  EXPECT_EQ(meter.curveColor(), QColor(0, 255, 0));
  EXPECT_EQ(meter.backgroundColor(), QColor(0, 0, 0));
  // Changing the text alone has no effect on the colours; the new texts are parsed when
  // reloadPens() is called.
  pen = "rffffffff,00000000,00000000";
  background = "not a pen";
  EXPECT_EQ(meter.curveColor(), QColor(0, 255, 0)) << "pens are taken only on reload";
  meter.reloadPens();
  EXPECT_EQ(meter.curveColor(), QColor(255, 0, 0));
  EXPECT_EQ(meter.backgroundColor(), QColor(0, 0, 0)) << "an unreadable pen falls back to black";
}

TEST(PenColors, TextsAndColoursRoundTrip) {
  EXPECT_EQ(colorFromPenText(kDefaultSpeedometerPen), QColor(0, 255, 0));
  EXPECT_EQ(colorFromPenText(kDefaultSpeedometerBackground), QColor(0, 0, 0));
  const QColor orange(255, 128, 7);
  // A channel's byte is repeated four times to fill 32 bits: 128 is hex 80 and becomes 80808080,
  // and 7 becomes 07070707. Reading it back gives the same 8-bit colour.
  EXPECT_EQ(penTextFromColor(orange), "rffffffff,80808080,07070707");
  EXPECT_EQ(colorFromPenText(penTextFromColor(orange)), orange);
  // The bad texts cover no parts at all, a wrong first letter, a part too few or too many, digits
  // that are not hex, and a part of nine digits, which is more than 32 bits hold.
  for (const char* bad : {"", "r", "g00,00,00", "r00,00", "r00,00,zz", "r00,00,00,00", "r123456789,0,0"}) {
    EXPECT_FALSE(colorFromPenText(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace pullvex
