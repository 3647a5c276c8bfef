// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pullvex {

// A catalog's plural rule, read from the "Plural-Forms: nplurals=N; plural=EXPR;" line of
// its header, evaluated the way gettext evaluates it: EXPR is a C expression in n on
// unsigned integers, and its value is the index of the form to use. A header without a
// readable rule gives gettext's default, the English rule (n != 1).
class PluralRule {
 public:
  PluralRule();  // the English rule
  [[nodiscard]] static PluralRule fromHeader(std::string_view header);

  [[nodiscard]] std::size_t formCount() const { return m_formCount; }
  // The form for count n; a value beyond the last form gives the first, as in gettext.
  [[nodiscard]] std::size_t formOf(std::uint64_t n) const;

  struct Node {
    enum class Op {
      number,
      count,
      negate,
      multiply,
      divide,
      modulo,
      add,
      subtract,
      less,
      greater,
      lessEqual,
      greaterEqual,
      equal,
      notEqual,
      logicalAnd,
      logicalOr,
      choice
    };
    Op op = Op::number;
    std::uint64_t value = 0;
    int operands[3] = {-1, -1, -1};
  };

 private:
  [[nodiscard]] std::uint64_t evaluate(int node, std::uint64_t n) const;

  std::size_t m_formCount = 2;
  std::vector<Node> m_nodes;  // the expression; the last node is its root
};

}  // namespace pullvex
