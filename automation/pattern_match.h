// SPDX-License-Identifier: GPL-3.0-or-later
// Wildcard patterns in the file-name style the clipboard monitor uses, matched
// against a whole text, ignoring case:
//   ?        any one character           #item   zero or more repetitions of item
//   #?       any text, also none         (a|b)   one of the alternatives
//   ~item    any text that item does not match
//   [abc] [a-z] [~...]   one character of the set (or, with ~, not of it)
//   %        the empty text              'c      the character c itself
// Every other character stands for itself. Characters are bytes; case is folded for
// ASCII letters.
//
// The matcher never backtracks: the pattern becomes a small expression that is
// derived by each byte of the text (a lazily built automaton whose states are
// cached), so a text of n bytes costs O(n) steps once the states are known, whatever
// the pattern. "~" is an exact complement, also inside repetitions and sequences.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace pullvex {

class PatternMatcher {
 public:
  // Empty for a malformed pattern: an unclosed "(" or "[", a stray ")", a "#", "~"
  // or "'" with nothing after it, a reversed range, or a pattern nested or long
  // beyond the limits below.
  [[nodiscard]] static std::optional<PatternMatcher> compile(std::string_view pattern);

  PatternMatcher(PatternMatcher&&) noexcept;
  PatternMatcher& operator=(PatternMatcher&&) noexcept;
  ~PatternMatcher();

  // True when the whole text matches. The cache of states grows with use; a pattern
  // whose automaton would need more than kMaxStates states matches nothing.
  [[nodiscard]] bool matches(std::string_view text);

  static constexpr std::size_t kMaxPatternLength = 4096;
  static constexpr int kMaxNesting = 64;
  static constexpr std::size_t kMaxStates = 50000;

  struct Automaton;

 private:
  explicit PatternMatcher(std::unique_ptr<Automaton> automaton);
  std::unique_ptr<Automaton> m_automaton;
};

// One-shot form: a malformed pattern matches nothing.
[[nodiscard]] bool patternMatches(std::string_view pattern, std::string_view text);

}  // namespace pullvex
