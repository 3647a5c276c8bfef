// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/locale_numbers.h"

#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace pullvex {
namespace {

class LocaleNumbersTest : public ::testing::Test {
 protected:
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(LocaleNumbersTest, TheCLocaleHasAPointAndNoGrouping) {
  ASSERT_TRUE(std::setlocale(LC_ALL, "C"));
  const auto numbers = readLocaleNumbers();
  EXPECT_EQ(numbers.decimalPoint, ".");
  EXPECT_EQ(numbers.groupSeparator, "");
}

TEST_F(LocaleNumbersTest, AGermanLocaleHasACommaAndPointGrouping) {
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
    GTEST_SKIP() << "no German locale installed";
  const auto numbers = readLocaleNumbers();
  EXPECT_EQ(numbers.decimalPoint, ",");
  EXPECT_EQ(numbers.groupSeparator, ".");
}

}  // namespace
}  // namespace pullvex
