// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/locale_numbers.h"

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace pullvex {
namespace {

// Compiles each locale a test needs into a private directory (LOCPATH), since a test
// machine may have none installed but C.
class LocaleNumbersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_dir = std::make_unique<test::TempDir>("pullvex-locales"); }
  static void TearDownTestSuite() { s_dir.reset(); }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  // Reads the numbers the way the program does: setlocale(LC_ALL, "") from the environment.
  static std::optional<LocaleNumbers> numbersFor(const std::string& locale) {
    if (const auto dot = locale.find(".UTF-8"); dot != std::string::npos) {
      const std::string command =
        "localedef -i " + locale.substr(0, dot) + " -f UTF-8 '" + s_dir->file(locale) + "' >/dev/null 2>&1";
      (void)std::system(command.c_str());
    }
    test::ScopedEnv path("LOCPATH", s_dir->path().string());
    test::ScopedEnv all("LC_ALL", locale);
    if (!std::setlocale(LC_ALL, "")) return std::nullopt;
    return readLocaleNumbers();
  }

  static inline std::unique_ptr<test::TempDir> s_dir;
};

TEST_F(LocaleNumbersTest, TheCLocaleHasAPointAndNoGrouping) {
  const auto numbers = numbersFor("C");
  ASSERT_TRUE(numbers);
  EXPECT_EQ(numbers->decimalPoint, ".");
  EXPECT_EQ(numbers->groupSeparator, "");
}

TEST_F(LocaleNumbersTest, AGermanLocaleHasACommaAndPointGrouping) {
  const auto numbers = numbersFor("de_DE.UTF-8");
  if (!numbers) GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
  EXPECT_EQ(numbers->decimalPoint, ",");
  EXPECT_EQ(numbers->groupSeparator, ".");
}

TEST_F(LocaleNumbersTest, AFrenchLocaleKeepsItsSeveralByteSeparator) {
  const auto numbers = numbersFor("fr_FR.UTF-8");
  if (!numbers) GTEST_SKIP() << "localedef could not build fr_FR.UTF-8";
  EXPECT_EQ(numbers->decimalPoint, ",");
  EXPECT_EQ(numbers->groupSeparator, "\xe2\x80\xaf");  // U+202F narrow no-break space
}

}  // namespace
}  // namespace pullvex
