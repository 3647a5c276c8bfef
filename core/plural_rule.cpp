// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/plural_rule.h"

#include <cctype>
#include <charconv>
#include <initializer_list>
#include <optional>
#include <string>

namespace pullvex {

namespace {

using Op = PluralRule::Node::Op;

// A larger nplurals makes formCountOf fail, and fromHeader then falls back to the English rule.
constexpr std::size_t maxFormCount = 32;
// A damaged catalog must not exhaust the stack; real rules nest a few levels deep.
constexpr int maxDepth = 256;
// This also bounds the depth of evaluate: a chain such as n+n+n is read by a loop that maxDepth
// does not count, yet it builds a tree one level deeper for each operator. 1024 characters allow
// about 511 of them.
constexpr std::size_t maxExpressionLength = 1024;

// A recursive-descent reader of gettext's plural grammar, with C's precedences.
class ExpressionReader {
 public:
  // The reader keeps only a view, so the text must outlive the call to read.
  explicit ExpressionReader(std::string_view text) : m_text(text) {}

  // Each reading method returns the index of its node in m_nodes, or -1 for a failure that every
  // caller passes up. The nodes are moved out at the end, so a reader serves for one read.
  std::optional<std::vector<PluralRule::Node>> read() {
    const int root = choice(0);
    skipBlanks();
    // Text left over after a complete expression, as in "n 1", rejects the whole rule instead of
    // using the part that was read.
    if (root < 0 || m_pos != m_text.size()) return std::nullopt;
    // The evaluator starts at the last node; make the root that node.
    m_nodes.push_back(m_nodes[static_cast<std::size_t>(root)]);
    return std::move(m_nodes);
  }

 private:
  void skipBlanks() {
    while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
  }
  // Consumes the token only on a match. Blanks before it are skipped either way, which does no
  // harm because no token depends on them.
  bool take(std::string_view token) {
    skipBlanks();
    if (m_text.substr(m_pos, token.size()) != token) return false;
    m_pos += token.size();
    return true;
  }
  // A node over the given operands; -1 when one of them could not be read.
  int add(Op op, std::initializer_list<int> operands = {}, std::uint64_t value = 0) {
    PluralRule::Node node{op, value, {-1, -1, -1}};
    int slot = 0;
    for (const int operand : operands) {
      // Checking here lets callers hand over a failed operand unchecked. No node is appended in
      // that case.
      if (operand < 0) return -1;
      node.operands[slot++] = operand;
    }
    m_nodes.push_back(node);
    return static_cast<int>(m_nodes.size()) - 1;
  }

  int choice(int depth) {
    // One pair of parentheses passes through all the levels and adds 8 to depth, so 31 nested
    // pairs are still read and 32 are not.
    if (depth > maxDepth) return -1;
    const int condition = logicalOr(depth + 1);
    // Without a "?" the condition is the whole expression; a failed condition leaves here as -1
    // too.
    if (condition < 0 || !take("?")) return condition;
    const int whenTrue = choice(depth + 1);
    if (whenTrue < 0 || !take(":")) return -1;
    // Reading another choice here makes the operator group to the right: a ? b : c ? d : e is a ?
    // b : (c ? d : e).
    const int whenFalse = choice(depth + 1);
    return add(Op::choice, {condition, whenTrue, whenFalse});
  }

  struct Level {
    std::string_view token;
    Op op;
  };

  // One binary level: operands of the next level joined by this level's operators.
  template <typename Next> int binary(int depth, std::initializer_list<Level> levels, Next next) {
    // The result so far becomes the left operand of the next operator, so n-1-1 is read as
    // (n-1)-1. A right operand that fails turns left into -1 and ends the loop.
    int left = next(depth + 1);
    while (left >= 0) {
      const Level* found = nullptr;
      for (const Level& level : levels) {
        if (lookingAt(level.token)) {
          found = &level;
          break;
        }
      }
      if (found == nullptr) break;
      take(found->token);
      const int right = next(depth + 1);
      left = add(found->op, {left, right});
    }
    return left;
  }
  bool lookingAt(std::string_view token) {
    skipBlanks();
    if (m_text.substr(m_pos, token.size()) != token) return false;
    // "<" must not take the first character of "<=", "!" not that of "!=".
    const std::size_t after = m_pos + token.size();
    return token.size() > 1 || after >= m_text.size() || m_text[after] != '=';
  }

  // From here down to unary each level names the next tighter one as its operand, and this nesting
  // alone gives the precedences: in n%10==1 the product is complete before equality sees "==".
  int logicalOr(int depth) {
    return binary(depth, {{"||", Op::logicalOr}}, [this](int d) { return logicalAnd(d); });
  }
  int logicalAnd(int depth) {
    return binary(depth, {{"&&", Op::logicalAnd}}, [this](int d) { return equality(d); });
  }
  int equality(int depth) {
    return binary(depth, {{"==", Op::equal}, {"!=", Op::notEqual}}, [this](int d) { return relation(d); });
  }
  int relation(int depth) {
    return binary(depth, {{"<=", Op::lessEqual}, {">=", Op::greaterEqual}, {"<", Op::less}, {">", Op::greater}},
                  [this](int d) { return sum(d); });
  }
  int sum(int depth) {
    return binary(depth, {{"+", Op::add}, {"-", Op::subtract}}, [this](int d) { return product(d); });
  }
  int product(int depth) {
    return binary(depth, {{"*", Op::multiply}, {"/", Op::divide}, {"%", Op::modulo}},
                  [this](int d) { return unary(d); });
  }
  int unary(int depth) {
    // A run of "!" recurses here without passing through choice, so the depth needs its own check.
    if (depth > maxDepth) return -1;
    if (lookingAt("!")) {
      take("!");
      const int operand = unary(depth + 1);
      return add(Op::negate, {operand});
    }
    return primary(depth);
  }
  int primary(int depth) {
    if (take("(")) {
      const int inner = choice(depth + 1);
      // Parentheses get no node of their own; the inner index stands for the group.
      return inner >= 0 && take(")") ? inner : -1;
    }
    if (take("n")) return add(Op::count);
    skipBlanks();
    std::uint64_t value = 0;
    const char* begin = m_text.data() + m_pos;
    // For an unsigned type from_chars accepts no sign and reports overflow, so "-1" and numbers
    // beyond 64 bits are unreadable.
    const auto [end, error] = std::from_chars(begin, m_text.data() + m_text.size(), value);
    if (error != std::errc() || end == begin) return -1;
    m_pos += static_cast<std::size_t>(end - begin);
    return add(Op::number, {}, value);
  }

  std::string_view m_text;
  std::size_t m_pos = 0;
  std::vector<PluralRule::Node> m_nodes;
};

// The value after "name=" up to the next ';' (or the end of the line), blanks trimmed.
std::optional<std::string_view> field(std::string_view line, std::string_view name) {
  std::size_t at = line.find(name);
  while (at != std::string_view::npos) {
    std::size_t pos = at + name.size();
    while (pos < line.size() && line[pos] == ' ') ++pos;
    // A hit inside a longer word does not count. Looking for "plural" in "nplurals=2; plural=n>1"
    // first hits at offset 1, where an "s" follows instead of "=", and the search goes on to the
    // second word.
    if (pos < line.size() && line[pos] == '=' && (at == 0 || !std::isalnum(static_cast<unsigned char>(line[at - 1])))) {
      const std::size_t end = line.find(';', pos + 1);
      return line.substr(pos + 1, end == std::string_view::npos ? std::string_view::npos : end - pos - 1);
    }
    at = line.find(name, at + 1);
  }
  return std::nullopt;
}

std::optional<std::size_t> formCountOf(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // The number must fill the whole text and lie in 1..32: "3" passes, while "3x", "0" and "33" do
  // not.
  if (error != std::errc() || end != text.data() + text.size() || count == 0 || count > maxFormCount)
    return std::nullopt;
  return count;
}

}  // namespace

PluralRule::PluralRule() {
  // Nodes 0 and 1 are the operands n and 1, node 2 compares them and is the root. A count of 1
  // gives form 0; 0 or 5 gives form 1.
  m_nodes = {{Op::count, 0, {-1, -1, -1}}, {Op::number, 1, {-1, -1, -1}}, {Op::notEqual, 0, {0, 1, -1}}};
}

// The rule is taken whole or not at all: if either field is missing or unreadable, the returned {}
// is the English rule with its two forms, so a form count is never paired with another rule's
// expression.
PluralRule PluralRule::fromHeader(std::string_view header) {
  const std::size_t start = header.find("Plural-Forms:");
  if (start == std::string_view::npos) return {};
  std::string_view line = header.substr(start);
  line = line.substr(0, line.find('\n'));
  const std::optional<std::string_view> count = field(line, "nplurals");
  const std::optional<std::string_view> expression = field(line, "plural");
  if (!count || !expression || expression->size() > maxExpressionLength) return {};
  const std::optional<std::size_t> formCount = formCountOf(*count);
  std::optional<std::vector<Node>> nodes = ExpressionReader(*expression).read();
  if (!formCount || !nodes) return {};
  PluralRule rule;
  rule.m_formCount = *formCount;
  rule.m_nodes = std::move(*nodes);
  return rule;
}

std::size_t PluralRule::formOf(std::uint64_t n) const {
  const std::uint64_t form = evaluate(static_cast<int>(m_nodes.size()) - 1, n);
  return form < m_formCount ? static_cast<std::size_t>(form) : 0;
}

// Operands are stored before the node that uses them, so each step goes to a lower index and the
// recursion ends. For n%10==1 and n = 21, modulo gives 1 and equal then gives 1.
std::uint64_t PluralRule::evaluate(int index, std::uint64_t n) const {
  const Node& node = m_nodes[static_cast<std::size_t>(index)];
  // Operands are evaluated on demand, so a choice computes just the branch it takes, and && and ||
  // stop early as in C.
  const auto operand = [&](int which) { return evaluate(node.operands[which], n); };
  switch (node.op) {
    case Op::number:
      return node.value;
    case Op::count:
      return n;
    case Op::negate:
      return operand(0) == 0 ? 1 : 0;
    case Op::choice:
      return operand(0) != 0 ? operand(1) : operand(2);
    case Op::logicalAnd:
      return operand(0) != 0 && operand(1) != 0 ? 1 : 0;
    case Op::logicalOr:
      return operand(0) != 0 || operand(1) != 0 ? 1 : 0;
    default:
      break;
  }
  // Just the operators with two operands get this far. The others had to return above, because
  // their unused slots hold -1, which is no valid index.
  const std::uint64_t a = operand(0);
  const std::uint64_t b = operand(1);
  switch (node.op) {
    case Op::multiply:
      return a * b;
    // gettext stops the program on a division by zero; a damaged catalog only gets 0 here.
    case Op::divide:
      return b == 0 ? 0 : a / b;
    case Op::modulo:
      return b == 0 ? 0 : a % b;
    case Op::add:
      return a + b;
    case Op::subtract:
      // Unsigned wraparound is expected: n-1 for n = 0 gives the largest 64-bit value, which
      // formOf turns into form 0.
      return a - b;
    case Op::less:
      return a < b ? 1 : 0;
    case Op::greater:
      return a > b ? 1 : 0;
    case Op::lessEqual:
      return a <= b ? 1 : 0;
    case Op::greaterEqual:
      return a >= b ? 1 : 0;
    case Op::equal:
      return a == b ? 1 : 0;
    case Op::notEqual:
      return a != b ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace pullvex
