// SPDX-License-Identifier: GPL-3.0-or-later
// Sizes and speeds in one style, read from every form the list stores them in.
#include <gtest/gtest.h>

#include <QLocale>

#include "ui/readable_sizes.h"

namespace pullvex {
namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

struct SizeCase {
  const char* stored;
  const char* english;
  const char* german;
  const char* exact;  // English
};

TEST(ReadableSizes, EveryStoredFormOfAByteCount) {
  for (const SizeCase& c : {SizeCase{"20971520", "20.0 MiB", "20,0 MiB", "20,971,520 bytes"},
                            SizeCase{"20,971,520", "20.0 MiB", "20,0 MiB", "20,971,520 bytes"},
                            SizeCase{"20.971.520", "20.0 MiB", "20,0 MiB", "20,971,520 bytes"},
                            SizeCase{"3456", "3.4 KiB", "3,4 KiB", "3,456 bytes"},
                            SizeCase{"1,234,567 (45%)", "1.2 MiB (45%)", "1,2 MiB (45%)", "1,234,567 bytes"},
                            SizeCase{"[31457280/31457280]", "30.0 MiB / 30.0 MiB", "30,0 MiB / 30,0 MiB",
                                     "31,457,280 / 31,457,280 bytes"}}) {
    const auto english = readableSize(c.stored, kEnglish, QStringLiteral(" bytes"));
    ASSERT_TRUE(english) << c.stored;
    EXPECT_EQ(english->shown.toStdString(), c.english);
    EXPECT_EQ(english->exact.toStdString(), c.exact);
    EXPECT_EQ(readableSize(c.stored, kGerman, QStringLiteral(" Bytes"))->shown.toStdString(), c.german);
  }
  for (const char* other : {"", "Giving up", "--", "[1234", "6 files", "(45%)", "12a"})
    EXPECT_FALSE(readableSize(other, kEnglish, QStringLiteral(" bytes"))) << other;
}

TEST(ReadableSizes, EverySpeedUnitInOneStyle) {
  struct SpeedCase {
    const char* stored;
    const char* english;
  };
  for (const SpeedCase& c : {SpeedCase{"287.23 K/s", "287.23 KiB/s"}, SpeedCase{"300.00 KB/s", "300.00 KiB/s"},
                             SpeedCase{"2048.00 KB/s", "2.00 MiB/s"}, SpeedCase{"1.99 M/s", "1.99 MiB/s"},
                             SpeedCase{"12,5 K/s", "12.50 KiB/s"}, SpeedCase{"10.00 MB/s", "10.00 MiB/s"}}) {
    const auto shown = readableSpeed(c.stored, kEnglish);
    ASSERT_TRUE(shown) << c.stored;
    EXPECT_EQ(shown->toStdString(), c.english);
  }
  EXPECT_EQ(readableSpeed("1.99 M/s", kGerman)->toStdString(), "1,99 MiB/s");
  for (const char* other : {"", "--", "Giving up", "fast K/s", "1.5 furlongs"})
    EXPECT_FALSE(readableSpeed(other, kEnglish)) << other;
  EXPECT_EQ(withReadableSpeed("Queue: running, 2 of 3 left    Total speed: 300.00 KB/s", kEnglish).toStdString(),
            "Queue: running, 2 of 3 left    Total speed: 300.00 KiB/s");
  EXPECT_EQ(withReadableSpeed("Queue: stopped", kEnglish).toStdString(), "Queue: stopped");
}

}  // namespace
}  // namespace pullvex
