// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/pattern_match.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cctype>
#include <memory>
#include <random>
#include <regex>
#include <string>

#include "core/program_settings.h"

namespace pullvex {
namespace {

// Checks PatternMatcher in three ways: tables of pattern, text and expected answer, a few extreme
// inputs, and random patterns compared with a second evaluation. One such evaluation has toRegex
// and regexItem translate the pattern into an ECMAScript regex, which covers sets but not "~". The
// other has refSequence and refItem build a RefNode tree that refEnds evaluates, which covers "~"
// but not sets. Both parsers advance one position through the pattern by reference and return
// false for a malformed one, and compile() must refuse exactly the same patterns.
struct PatternCase {
  // Not owned: it points at a string literal or into kDefault, both of which last as long as the
  // program.
  const char* pattern;
  std::string text;
  bool matches;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PatternCase. Without it a failing case would be reported as raw bytes.
void PrintTo(const PatternCase& c, std::ostream* out) {
  *out << '"' << c.pattern << "\" on \"" << c.text << '"' << (c.matches ? " matches" : " does not match");
}

class PatternCases : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternCases, MatchAsTheSyntaxSays) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(patternMatches(c.pattern, c.text), c.matches);
}

// Static, so that the c_str() pointers stored in the cases below stay valid while the tests run.
const std::string kDefault{kDefaultClipboardPattern};

// The whole text has to match, so a leading space, a trailing newline or a further suffix such as
// ".txt" turns a match into a miss. "http.zip" does match: the pattern does not insist on "://".
INSTANTIATE_TEST_SUITE_P(DefaultClipboardPattern, PatternCases,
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

// Each answer is about the whole text. In "x~(y)z" on "xyyz" the complement takes "yy", which is
// not exactly "y", so the text matches; on "xyz" only "y" is left for it, and that is refused.
INSTANTIATE_TEST_SUITE_P(
  Syntax, PatternCases,
  ::testing::Values(
    // ? and literals, ignoring case; "." is an ordinary character
    PatternCase{"a?c", "abc", true}, PatternCase{"a?c", "ac", false}, PatternCase{"a?c", "aXYc", false},
    PatternCase{"A.B", "a.b", true}, PatternCase{"a.b", "axb", false},
    // # repeats the item after it
    PatternCase{"#a", "", true}, PatternCase{"#a", "aAa", true}, PatternCase{"#ab", "aab", true},
    PatternCase{"#ab", "abab", false}, PatternCase{"#(ab)", "abab", true}, PatternCase{"#(ab)c", "ababac", false},
    PatternCase{"#?", "", true}, PatternCase{"#?", "anything at all", true}, PatternCase{"x#?y", "xy", true},
    PatternCase{"x#?y", "x..y..y", true}, PatternCase{"x#?y", "x..y.", false},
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
    PatternCase{"~(#?)", "", false}, PatternCase{"~(#?)", "x", false}, PatternCase{"(~(a#?)|a.zip)", "a.zip", true},
    PatternCase{"(~(a#?)|a.zip)", "a.lha", false},
    // sets, ranges, negated sets
    PatternCase{"[abc]x", "Bx", true}, PatternCase{"[abc]x", "dx", false}, PatternCase{"[a-f]#[0-9]", "E2026", true},
    PatternCase{"[a-f]#[0-9]", "g1", false}, PatternCase{"[~a-c]", "d", true}, PatternCase{"[~a-c]", "B", false},
    PatternCase{"[~a-c]", "", false}, PatternCase{"[-x]", "-", true}, PatternCase{"[x-]", "-", true},
    PatternCase{"[']]", "]", true},
    // % is the empty text
    PatternCase{"%", "", true}, PatternCase{"%", "a", false}, PatternCase{"a%b", "ab", true},
    PatternCase{"(%|x)y", "y", true},
    // ' takes the next character literally
    PatternCase{"'?", "?", true}, PatternCase{"'?", "a", false}, PatternCase{"'#a", "#a", true},
    PatternCase{"'(x')", "(x)", true}, PatternCase{"''", "'", true}, PatternCase{"a'%", "a%", true},
    PatternCase{"'~x", "~x", true}, PatternCase{"'[a]", "[a]", true}));

// Several texts are ones a lenient reading would accept, such as "a" for "(a|b" or the empty text
// for "#". A pattern that does not compile has to answer false for them too.
INSTANTIATE_TEST_SUITE_P(MalformedPatternsMatchNothing, PatternCases,
                         ::testing::Values(PatternCase{"(a|b", "a", false}, PatternCase{"a)", "a)", false},
                                           PatternCase{"[ab", "a", false}, PatternCase{"#", "", false},
                                           PatternCase{"~", "", false}, PatternCase{"abc'", "abc", false},
                                           PatternCase{"[z-a]", "m", false}, PatternCase{"(#)", "", false},
                                           PatternCase{"(a|~)", "a", false}));

TEST(PatternMatcher, MalformedPatternsDoNotCompile) {
  for (const char* pattern : {"(a|b", "a)", "[ab", "#", "~", "x'", "[z-a]"}) {
    EXPECT_FALSE(PatternMatcher::compile(pattern)) << pattern;
  }
  // One character over the limit, and otherwise a well-formed pattern, so only its length can be
  // the reason for the refusal.
  EXPECT_FALSE(PatternMatcher::compile(std::string(PatternMatcher::kMaxPatternLength + 1, 'a')));
  // Balanced and well formed, but 200 groups deep: nesting has a bound, and 20 levels still have
  // to fit within it.
  EXPECT_FALSE(PatternMatcher::compile(std::string(200, '(') + "a" + std::string(200, ')')));
  EXPECT_TRUE(PatternMatcher::compile(std::string(20, '(') + "a" + std::string(20, ')')));
}

TEST(PatternMatcher, KeepsMatchingWithItsCachedStates) {
  // One matcher answers all nine calls, so the later rounds run on whatever the earlier ones left
  // in it. A miss stands between two matches to show that no answer carries over to the next text.
  std::optional<PatternMatcher> matcher = PatternMatcher::compile(kDefault);
  ASSERT_TRUE(matcher);
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(matcher->matches("http://host/file.lha"));
    EXPECT_FALSE(matcher->matches("http://host/file.lha "));
    EXPECT_TRUE(matcher->matches("FTP://h/a.tgz"));
  }
}

TEST(PatternMatcher, ZeroAndHighBytesAreOrdinaryCharacters) {
  // The explicit length 3 is needed: built from the literal alone, the string would end at the
  // zero byte and hold just "a".
  EXPECT_TRUE(patternMatches("a?b", std::string("a\0b", 3)));
  EXPECT_TRUE(patternMatches("#?\xe9", "caf\xe9"));
  // Byte 0xE9 is 233 unsigned and -23 as a signed char; either way it lies outside 'a' to 'z' (97
  // to 122).
  EXPECT_FALSE(patternMatches("[a-z]", "\xe9"));
}

// The shapes that make a backtracking matcher take exponential time finish at once.
TEST(PatternMatcher, PathologicalShapesStayLinear) {
  // No time is measured here. A matcher that became exponential would show up as a test that does
  // not end.
  const std::string text(5000, 'a');
  // The text has no "b", so every way of sharing the 5000 characters among the "#?" items fails,
  // and a backtracking matcher would try them all.
  EXPECT_FALSE(patternMatches("#?#?#?#?#?#?#?#?#?#?#?#?#?#?#?#?#?#?#?#?b", text));
  EXPECT_FALSE(patternMatches("#(#a)b", text));
  // A run of "a" can be split into ones and twos in a huge number of ways; the match must not
  // depend on walking through them.
  EXPECT_TRUE(patternMatches("#(a|aa)", text));
  EXPECT_TRUE(patternMatches("~(#?b#?)", text));
  // The inner pattern matches the whole text, as the line for "#(a|aa)" shows, so its complement
  // must not.
  EXPECT_FALSE(patternMatches("~(#(a|aa))", text));
}

// A second opinion for patterns without "~": the same pattern as an ECMAScript regex.
// Returns false when the random pattern is malformed (and then must match nothing).
bool toRegex(std::string_view pattern, std::size_t& pos, std::string& out, bool inGroup);

// Reads one item at pos, appends its regex to out and moves pos behind it. Groups call back into
// toRegex, hence the declaration ahead of both. After false, out holds a partial regex that must
// not be used.
bool regexItem(std::string_view pattern, std::size_t& pos, std::string& out, bool inGroup) {
  if (pos >= pattern.size()) return false;
  const char c = pattern[pos++];
  auto literal = [&](char ch) {
    // Characters special to a regex get a backslash, so a pattern's "." becomes "\." and does not
    // match just anything.
    if (std::string_view("\\^$.|?*+()[]{}-").find(ch) != std::string_view::npos) out += '\\';
    out += ch;
  };
  switch (c) {
    case '#': {
      std::string inner;
      // The repeated item is translated into its own string so that the star applies to all of it:
      // "#(ab)" gives "(?:(?:ab))*". A "#" with nothing behind it fails here, because the
      // recursive call finds the end of the pattern.
      if (!regexItem(pattern, pos, inner, inGroup)) return false;
      out += "(?:" + inner + ")*";
      return true;
    }
    case '?':
      // A regex "." does not match line ends, while "?" stands for any character, so the class
      // joins whitespace and non-whitespace.
      out += "[\\s\\S]";
      return true;
    case '%':
      return true;
    case '(': {
      out += "(?:";
      for (;;) {
        // toRegex stops in front of "|" or ")" without taking it. Stopping at the end of the
        // pattern instead means that the group was never closed.
        if (!toRegex(pattern, pos, out, true) || pos >= pattern.size()) return false;
        if (pattern[pos++] == ')') break;
        out += '|';
      }
      out += ')';
      return true;
    }
    case '[': {
      std::string set = "[";
      if (pos < pattern.size() && pattern[pos] == '~') {
        set += '^';
        ++pos;
      }
      // Stays false when the set closes before naming a character, as in "[]" and "[~]", which
      // need a translation of their own.
      bool any = false;
      for (;;) {
        if (pos >= pattern.size()) return false;
        char first = pattern[pos++];
        if (first == ']') break;
        // A quote makes the next character a plain member, so "[']]" is a set that holds "]".
        if (first == '\'') {
          if (pos >= pattern.size()) return false;
          first = pattern[pos++];
        }
        char last = first;
        // A "-" makes a range only between two members. In "[x-]" the "]" follows it, so the "-"
        // is read as a member in the next pass; in "[-x]" it is the first member itself.
        if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
          last = pattern[pos + 1];
          pos += 2;
          if (last == '\'') {
            if (pos >= pattern.size()) return false;
            last = pattern[pos++];
          }
          // The ends are compared as written, before case is ignored: "[b-A]" is refused, since
          // 'A' (65) comes before 'b' (98).
          if (last < first) return false;
        }
        set += '\\';
        set += first;
        if (last != first) {
          set += "-\\";
          set += last;
        }
        any = true;
      }
      // The empty set "[]" becomes "(?!)", which can match nothing, and its negation "[~]" becomes
      // any one character.
      out += any ? set + "]" : (set == "[" ? "(?!)" : "[\\s\\S]");
      return true;
    }
    case '\'':
      if (pos >= pattern.size()) return false;
      literal(pattern[pos++]);
      return true;
    case ')':
      return false;
    // Inside a group this is reached when "#" has no item before the "|", as in "(#|a)". Outside a
    // group "|" is an ordinary character.
    case '|':
      if (inGroup) return false;
      literal(c);
      return true;
    default:
      literal(c);
      return true;
  }
}

// Joins items until the pattern ends or, in a group, until a "|" or ")" that is left for the
// caller to take. No items at all is fine, which is how "(|a)" gets its empty alternative.
bool toRegex(std::string_view pattern, std::size_t& pos, std::string& out, bool inGroup) {
  while (pos < pattern.size()) {
    if (inGroup && (pattern[pos] == '|' || pattern[pos] == ')')) return true;
    if (!regexItem(pattern, pos, out, inGroup)) return false;
  }
  return true;
}

TEST(PatternMatcher, AgreesWithARegexOnRandomPatternsWithoutComplement) {
  // The fixed seed gives the same patterns and texts on every run, so a failure can be repeated.
  std::mt19937 random(5);
  auto pick = [&](std::string_view alphabet, std::size_t maxLength) {
    std::string text(random() % (maxLength + 1), ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    return text;
  };
  int compared = 0;
  for (int round = 0; round < 1500; ++round) {
    // "~" must stay out of this alphabet: outside a set regexItem would translate it as a literal.
    const std::string pattern = pick("#?()|[]-%'aAb.", 10);
    std::size_t pos = 0;
    std::string regex;
    const bool wellFormed = toRegex(pattern, pos, regex, false) && pos == pattern.size();
    std::optional<PatternMatcher> matcher = PatternMatcher::compile(pattern);
    ASSERT_EQ(matcher.has_value(), wellFormed) << pattern;
    if (!matcher) continue;
    // Ignoring case is left to the regex here, and regex_match below demands the whole text, as
    // the matcher does.
    const std::regex reference(regex, std::regex::ECMAScript | std::regex::icase);
    for (int t = 0; t < 8; ++t) {
      const std::string text = pick("aAb.|-'", 8);
      ASSERT_EQ(matcher->matches(text), std::regex_match(text, reference))
        << "pattern " << pattern << " (regex " << regex << ") on \"" << text << '"';
      ++compared;
    }
  }
  // Guards against a test that passes by skipping: with 8 texts each, at least 126 of the 1500
  // patterns have to be well formed.
  EXPECT_GT(compared, 1000);
}

// A second opinion that includes "~": the pattern as a tree, evaluated by brute force
// as the set of end positions each part can reach from a start position.
struct RefNode {
  // A set uses chars, a star or complement has exactly one kid, a seq or alt has a list of them,
  // and empty uses neither.
  enum Kind { set, empty, seq, alt, star, complement } kind = empty;
  std::bitset<256> chars;
  std::vector<RefNode> kids;
};

bool refSequence(std::string_view p, std::size_t& pos, RefNode& out, bool inGroup);

bool refItem(std::string_view p, std::size_t& pos, RefNode& out, bool inGroup) {
  if (pos >= p.size()) return false;
  const char c = p[pos++];
  // Both cases of a letter go into the set, so refEnds needs no case handling. The casts matter
  // because tolower and toupper are undefined for negative values.
  auto literal = [&](char ch) {
    out.kind = RefNode::set;
    out.chars.set(static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(ch))));
    out.chars.set(static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(ch))));
  };
  switch (c) {
    case '#':
    case '~': {
      out.kind = c == '#' ? RefNode::star : RefNode::complement;
      out.kids.emplace_back();
      // The kid is filled in place. The reference stays valid because the recursion adds to the
      // kid's own list, never to out.kids.
      return refItem(p, pos, out.kids.back(), inGroup);
    }
    case '?':
      out.kind = RefNode::set;
      out.chars.set();
      return true;
    case '%':
      out.kind = RefNode::empty;
      return true;
    case '(':
      out.kind = RefNode::alt;
      for (;;) {
        out.kids.emplace_back();
        // Each alternative is a seq node, and one without kids stands for the empty text.
        if (!refSequence(p, pos, out.kids.back(), true) || pos >= p.size()) return false;
        if (p[pos++] == ')') return true;
      }
    case '\'':
      if (pos >= p.size()) return false;
      literal(p[pos++]);
      return true;
    case ')':
      return false;
    case '|':
      if (inGroup) return false;
      literal(c);
      return true;
    default:
      if (c == '[') return false;  // sets are left to the regex comparison
      literal(c);
      return true;
  }
}

bool refSequence(std::string_view p, std::size_t& pos, RefNode& out, bool inGroup) {
  out.kind = RefNode::seq;
  while (pos < p.size()) {
    if (inGroup && (p[pos] == '|' || p[pos] == ')')) return true;
    out.kids.emplace_back();
    if (!refItem(p, pos, out.kids.back(), inGroup)) return false;
  }
  return true;
}

using Ends = std::vector<bool>;

// Entry j of the result is true when the node can match the text from start up to, but not
// including, j. There is one entry more than characters, for the end of the text, and start may be
// that end.
Ends refEnds(const RefNode& node, std::string_view text, std::size_t start) {
  Ends ends(text.size() + 1, false);
  switch (node.kind) {
    case RefNode::set:
      if (start < text.size() && node.chars.test(static_cast<unsigned char>(text[start]))) ends[start + 1] = true;
      break;
    case RefNode::empty:
      ends[start] = true;
      break;
    case RefNode::seq: {
      // The set of reached positions is passed through the kids in turn. For "a#b" on "abb" it
      // goes from {0} to {1} and then to {1,2,3}.
      ends[start] = true;
      for (const RefNode& kid : node.kids) {
        // Collected apart from ends, so that a position this kid has just reached is not used as a
        // start for the same kid.
        Ends next(text.size() + 1, false);
        for (std::size_t i = 0; i <= text.size(); ++i) {
          if (!ends[i]) continue;
          const Ends step = refEnds(kid, text, i);
          for (std::size_t j = 0; j <= text.size(); ++j) next[j] = next[j] || step[j];
        }
        ends = next;
      }
      break;
    }
    case RefNode::alt:
      for (const RefNode& kid : node.kids) {
        const Ends step = refEnds(kid, text, start);
        for (std::size_t j = 0; j <= text.size(); ++j) ends[j] = ends[j] || step[j];
      }
      break;
    case RefNode::star: {
      ends[start] = true;
      // Repeats until a pass adds no position: "#(ab)" on "abab" reaches 0, 2 and 4. Entries only
      // change from false to true, so it ends even when the kid matches the empty text.
      for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = start; i <= text.size(); ++i) {
          if (!ends[i]) continue;
          const Ends step = refEnds(node.kids[0], text, i);
          for (std::size_t j = 0; j <= text.size(); ++j) {
            if (step[j] && !ends[j]) grew = ends[j] = true;
          }
        }
      }
      break;
    }
    case RefNode::complement: {
      const Ends inner = refEnds(node.kids[0], text, start);
      // Everything from start on that the kid cannot reach, the empty text included: "~a" on "aa"
      // from 0 leaves 0 and 2. Positions before start stay false.
      for (std::size_t j = start; j <= text.size(); ++j) ends[j] = !inner[j];
      break;
    }
  }
  return ends;
}

TEST(PatternMatcher, AgreesWithBruteForceOnRandomPatternsWithComplement) {
  std::mt19937 random(6);
  auto pick = [&](std::string_view alphabet, std::size_t maxLength) {
    std::string text(random() % (maxLength + 1), ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    return text;
  };
  int compared = 0;
  for (int round = 0; round < 1500; ++round) {
    // "[" must stay out here, because refItem refuses it while compile accepts well-formed sets.
    const std::string pattern = pick("#~?()|%'aAb", 10);
    std::size_t pos = 0;
    RefNode tree;
    const bool wellFormed = refSequence(pattern, pos, tree, false) && pos == pattern.size();
    std::optional<PatternMatcher> matcher = PatternMatcher::compile(pattern);
    ASSERT_EQ(matcher.has_value(), wellFormed) << pattern;
    if (!matcher) continue;
    for (int t = 0; t < 8; ++t) {
      // Kept short because refEnds stores no results and works them out again for each start
      // position.
      const std::string text = pick("aAb|", 7);
      ASSERT_EQ(matcher->matches(text), refEnds(tree, text, 0)[text.size()])
        << "pattern " << pattern << " on \"" << text << '"';
      ++compared;
    }
  }
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace pullvex
