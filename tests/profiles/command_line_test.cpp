// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/command_line.h"

#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pullvex {
namespace {

using ::testing::ElementsAre;

// Checks that quoteArgument and splitCommandLine undo each other: a quoted value comes back as one
// argument with the same bytes, wherever it stands in the line. Two tests use random bytes from
// fixed seeds, so a failing round can be repeated, and the others pin the exact rules with written
// examples.
std::string randomBytes(std::mt19937& random, std::size_t maxLength) {
  // Biased towards the bytes the rule treats specially.
  static constexpr char kSpecial[] = {'"', '\\', ' ', '\t', '\n', '\r', '*', '\0', '=', '\''};
  // Length 0 is possible, so empty values are tried as well.
  std::uniform_int_distribution<std::size_t> length(0, maxLength);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> pick(0, 3);
  std::string value(length(random), '\0');
  for (char& c : value) {
    // About one byte in four comes from the ten special ones; the array has no terminator, so
    // sizeof is exactly their number.
    c = pick(random) == 0 ? kSpecial[static_cast<std::size_t>(byte(random)) % sizeof kSpecial]
                          : static_cast<char>(byte(random));
  }
  return value;
}

TEST(CommandLine, AnyQuotedValueComesBackAsOneArgumentUnchanged) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 20000; ++round) {
    const std::string value = randomBytes(random, 40);
    const auto arguments = splitCommandLine(quoteArgument(value));
    ASSERT_EQ(arguments.size(), 1u) << "round " << round;
    ASSERT_EQ(arguments[0], value) << "round " << round;
  }
}

TEST(CommandLine, QuotedValuesKeepTheirPlaceAmongOptions) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    const std::string a = randomBytes(random, 20);
    const std::string b = randomBytes(random, 20);
    // The second value follows --header= without a space and must stay part of that argument. The
    // blank at the end must not add an empty one.
    const std::string line = quoteArgument(a) + " --progress=bar:force --header=" + quoteArgument(b) + " -t \"0\" ";
    EXPECT_THAT(splitCommandLine(line), ElementsAre(a, "--progress=bar:force", "--header=" + b, "-t", "0"));
  }
}

TEST(CommandLine, SplitsTheWaysALineIsWritten) {
  struct Case {
    std::string line;
    std::vector<std::string> arguments;
  };
  // Quotes may open and close inside a word, so "a b"c"d e" is one argument. A backslash escapes
  // only within quotes: plain\word keeps it, while "x\y" becomes xy. A quote left open runs to the
  // end of the line, and a backslash with nothing after it stays.
  const std::vector<Case> cases = {
    {"", {}},
    {"  \t\n ", {}},
    {"a b\tc\nd", {"a", "b", "c", "d"}},
    {"\"\"", {""}},
    {"-O \"\" -t", {"-O", "", "-t"}},
    {"\"a b\"c\"d e\"", {"a bcd e"}},
    {R"("say \"hi\"")", {"say \"hi\""}},
    {R"("back\\slash")", {"back\\slash"}},
    {R"(plain\word "x\y")", {"plain\\word", "xy"}},
    {R"("*\" *N")", {"*\" *N"}},
    {"\"open to the end", {"open to the end"}},
    {"\"ends in backslash\\", {"ends in backslash\\"}},
    {std::string("\"nul\0inside\"", 12), {std::string("nul\0inside", 10)}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.arguments) << c.line;
}

TEST(CommandLine, QuotesEscapeOnlyQuoteAndBackslash) {
  EXPECT_EQ(quoteArgument(""), "\"\"");
  // Star and newline have no special meaning and pass unchanged between the quotes.
  EXPECT_EQ(quoteArgument("a b*\n"), "\"a b*\n\"");
  EXPECT_EQ(quoteArgument(R"(a"b\c)"), R"("a\"b\\c")");
  EXPECT_EQ(quoteArgument("\xe4\xf6"), "\"\xe4\xf6\"");
}

}  // namespace
}  // namespace pullvex
