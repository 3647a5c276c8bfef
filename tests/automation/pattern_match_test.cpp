// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/pattern_match.h"

#include <gtest/gtest.h>

#include <string>

#include "core/program_settings.h"

namespace pullvex {
namespace {

struct PatternCase {
    const char* pattern;
    std::string text;
    bool matches;
};

void PrintTo(const PatternCase& c, std::ostream* out) {
    *out << '"' << c.pattern << "\" on \"" << c.text << '"' << (c.matches ? " matches" : " does not match");
}

class PatternCases : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternCases, MatchAsTheSyntaxSays) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(patternMatches(c.pattern, c.text), c.matches);
}

const std::string kDefault{kDefaultClipboardPattern};

INSTANTIATE_TEST_SUITE_P(
    DefaultClipboardPattern, PatternCases,
    ::testing::Values(PatternCase{kDefault.c_str(), "HTTP://host/file.LHA", true},
                      PatternCase{kDefault.c_str(), "http://host/file.lha\n", false},
                      PatternCase{kDefault.c_str(), "https://host/a.zip", true},
                      PatternCase{kDefault.c_str(), "ftp://host/dir/x.tar.bz2", true},
                      PatternCase{kDefault.c_str(), "ftp://host/disc.ISO", true},
                      PatternCase{kDefault.c_str(), " http://host/a.zip", false},
                      PatternCase{kDefault.c_str(), "http://host/a.zip.txt", false},
                      PatternCase{kDefault.c_str(), "gopher://host/a.zip", false},
                      PatternCase{kDefault.c_str(), "http.zip", true},
                      PatternCase{kDefault.c_str(), "", false}));

INSTANTIATE_TEST_SUITE_P(
    Syntax, PatternCases,
    ::testing::Values(
        // ? and literals, ignoring case; "." is an ordinary character
        PatternCase{"a?c", "abc", true}, PatternCase{"a?c", "ac", false}, PatternCase{"a?c", "aXYc", false},
        PatternCase{"A.B", "a.b", true}, PatternCase{"a.b", "axb", false},
        // # repeats the item after it
        PatternCase{"#a", "", true}, PatternCase{"#a", "aAa", true}, PatternCase{"#ab", "aab", true},
        PatternCase{"#ab", "abab", false}, PatternCase{"#(ab)", "abab", true}, PatternCase{"#(ab)c", "ababac", false},
        PatternCase{"#?", "", true}, PatternCase{"#?", "anything at all", true},
        PatternCase{"x#?y", "xy", true}, PatternCase{"x#?y", "x..y..y", true}, PatternCase{"x#?y", "x..y.", false},
        // alternatives, nested, empty ones
        PatternCase{"(a|bc|d)", "bc", true}, PatternCase{"(a|bc|d)", "b", false},
        PatternCase{"((a|b)(c|d)|e)f", "bdf", true}, PatternCase{"((a|b)(c|d)|e)f", "ef", true},
        PatternCase{"((a|b)(c|d)|e)f", "aef", false}, PatternCase{"x(|y)", "x", true}, PatternCase{"x(|y)", "xy", true},
        // ~ : anything the item does not match, also empty and longer texts
        PatternCase{"~(#?.info)", "readme", true}, PatternCase{"~(#?.info)", "disk.INFO", false},
        PatternCase{"~a", "", true}, PatternCase{"~a", "a", false}, PatternCase{"~a", "aa", true},
        PatternCase{"x~(y)z", "xz", true}, PatternCase{"x~(y)z", "xyz", false}, PatternCase{"x~(y)z", "xyyz", true},
        PatternCase{"~~a", "a", true}, PatternCase{"~~a", "b", false},
        PatternCase{"#?~(#?.zip)", "anything", true},  // the complement may take the empty rest
        PatternCase{"~(#?)", "", false}, PatternCase{"~(#?)", "x", false},
        PatternCase{"(~(a#?)|a.zip)", "a.zip", true}, PatternCase{"(~(a#?)|a.zip)", "a.lha", false},
        // sets, ranges, negated sets
        PatternCase{"[abc]x", "Bx", true}, PatternCase{"[abc]x", "dx", false},
        PatternCase{"[a-f]#[0-9]", "E2026", true}, PatternCase{"[a-f]#[0-9]", "g1", false},
        PatternCase{"[~a-c]", "d", true}, PatternCase{"[~a-c]", "B", false}, PatternCase{"[~a-c]", "", false},
        PatternCase{"[-x]", "-", true}, PatternCase{"[x-]", "-", true}, PatternCase{"[']]", "]", true},
        // % is the empty text
        PatternCase{"%", "", true}, PatternCase{"%", "a", false}, PatternCase{"a%b", "ab", true},
        PatternCase{"(%|x)y", "y", true},
        // ' takes the next character literally
        PatternCase{"'?", "?", true}, PatternCase{"'?", "a", false}, PatternCase{"'#a", "#a", true},
        PatternCase{"'(x')", "(x)", true}, PatternCase{"''", "'", true}, PatternCase{"a'%", "a%", true},
        PatternCase{"'~x", "~x", true}, PatternCase{"'[a]", "[a]", true}));

INSTANTIATE_TEST_SUITE_P(
    MalformedPatternsMatchNothing, PatternCases,
    ::testing::Values(PatternCase{"(a|b", "a", false}, PatternCase{"a)", "a)", false}, PatternCase{"[ab", "a", false},
                      PatternCase{"#", "", false}, PatternCase{"~", "", false}, PatternCase{"abc'", "abc", false},
                      PatternCase{"[z-a]", "m", false}, PatternCase{"(#)", "", false}, PatternCase{"(a|~)", "a", false}));

TEST(PatternMatcher, MalformedPatternsDoNotCompile) {
    for (const char* pattern : {"(a|b", "a)", "[ab", "#", "~", "x'", "[z-a]"}) {
        EXPECT_FALSE(PatternMatcher::compile(pattern)) << pattern;
    }
    EXPECT_FALSE(PatternMatcher::compile(std::string(PatternMatcher::kMaxPatternLength + 1, 'a')));
    EXPECT_FALSE(PatternMatcher::compile(std::string(200, '(') + "a" + std::string(200, ')')));
    EXPECT_TRUE(PatternMatcher::compile(std::string(20, '(') + "a" + std::string(20, ')')));
}

TEST(PatternMatcher, KeepsMatchingWithItsCachedStates) {
    std::optional<PatternMatcher> matcher = PatternMatcher::compile(kDefault);
    ASSERT_TRUE(matcher);
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(matcher->matches("http://host/file.lha"));
        EXPECT_FALSE(matcher->matches("http://host/file.lha "));
        EXPECT_TRUE(matcher->matches("FTP://h/a.tgz"));
    }
}

TEST(PatternMatcher, ZeroAndHighBytesAreOrdinaryCharacters) {
    EXPECT_TRUE(patternMatches("a?b", std::string("a\0b", 3)));
    EXPECT_TRUE(patternMatches("#?\xe9", "caf\xe9"));
    EXPECT_FALSE(patternMatches("[a-z]", "\xe9"));
}

// The shapes that make a backtracking matcher take exponential time finish at once.
TEST(PatternMatcher, PathologicalShapesStayLinear) {
    const std::string text(5000, 'a');
    EXPECT_FALSE(patternMatches("#?#?#?#?#?#?#?#?#?#?#?#?#?#?#?#?#?#?#?#?b", text));
    EXPECT_FALSE(patternMatches("#(#a)b", text));
    EXPECT_TRUE(patternMatches("#(a|aa)", text));
    EXPECT_TRUE(patternMatches("~(#?b#?)", text));
    EXPECT_FALSE(patternMatches("~(#(a|aa))", text));
}

}  // namespace
}  // namespace pullvex
