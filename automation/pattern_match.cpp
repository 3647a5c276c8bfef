// SPDX-License-Identifier: GPL-3.0-or-later
// Matching by derivatives: the derivative of an expression by a byte is the
// expression the rest of the text must match. Expressions are kept in a canonical
// form (sequences nested to the right, alternatives flattened, sorted and without
// repeats, double complements removed), so only finitely many of them ever appear;
// each is a state of the automaton and its derivatives are cached per byte class.
#include "automation/pattern_match.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pullvex {
namespace {

using ByteSet = std::bitset<256>;

// Compiles a pattern into an automaton and runs texts through it, building states only as texts
// need them. PatternParser turns the pattern into nodes through the Automaton's make functions,
// which simplify and then intern, so a node's index serves as its identity and as its state
// number. compile then fixes the byte classes, and matches follows cached derivatives from the
// root, calling derive where one is unknown. Parsing and matching share one node table and one
// overflow flag, so matching can also reach the state limit.
enum class Kind : std::uint8_t { nothing, empty, set, seq, alt, star, complement };

struct Node {
  Kind kind = Kind::nothing;
  bool nullable = false;  // matches the empty text
  int set = -1;           // Kind::set: index into the sets
  std::vector<int> kids;  // seq: two; alt: two or more, sorted; star, complement: one
};

char lowerAscii(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }
char upperAscii(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); }

// Gives a byte both its ASCII cases, so the matching itself needs no case handling. Bytes outside
// the ASCII letters are added as they are.
void addIgnoringCase(ByteSet& set, unsigned char c) {
  set.set(c);
  set.set(static_cast<unsigned char>(lowerAscii(c)));
  set.set(static_cast<unsigned char>(upperAscii(c)));
}

}  // namespace

// References into nodes or derivatives become invalid when a node is added, so the code holds
// indexes or copies across calls that may add one.
struct PatternMatcher::Automaton {
  std::vector<Node> nodes;
  std::vector<ByteSet> sets;
  // Keyed by kind and kids, so an equal expression built again gets its old index; this is what
  // lets states be compared as plain ints.
  std::map<std::pair<Kind, std::vector<int>>, int> interned;
  std::array<std::uint8_t, 256> classOf{};
  std::vector<unsigned char> classByte;  // one representative byte per class
  // Derivatives per node and byte class, flat (node * classCount + class); -1 unknown.
  std::vector<std::int32_t> derivatives;
  int nothingNode = -1;
  int emptyNode = -1;
  int anythingNode = -1;
  int root = -1;
  bool overflowed = false;

  // The order matters: the make functions compare with nothingNode and emptyNode, so these must
  // exist before the star over every byte is built. They become nodes 0 and 1, the set 2 and the
  // star 3.
  Automaton() {
    nothingNode = intern(Kind::nothing, {}, false);
    emptyNode = intern(Kind::empty, {}, true);
    ByteSet all;
    all.set();
    anythingNode = makeStar(makeSet(all));
  }

  int intern(Kind kind, std::vector<int> kids, bool nullable) {
    auto key = std::make_pair(kind, kids);
    if (auto found = interned.find(key); found != interned.end()) return found->second;
    if (nodes.size() >= kMaxStates) {
      // The returned node is only a filler and no valid result, so callers have to check the flag.
      // It stays set from here on.
      overflowed = true;
      return nothingNode;
    }
    const int id = static_cast<int>(nodes.size());
    Node node;
    node.kind = kind;
    node.nullable = nullable;
    node.kids = std::move(kids);
    // The single kid of a set node is an index into sets, not a node, and must not be followed as
    // one.
    if (kind == Kind::set) node.set = node.kids.front();
    nodes.push_back(std::move(node));
    interned.emplace(std::move(key), id);
    return id;
  }

  int makeSet(const ByteSet& bits) {
    // A set without bytes can match no text, so "[]" becomes nothingNode.
    if (bits.none()) return nothingNode;
    // Equal sets share one index: "a", "A" and "[a]" all end as the same node.
    auto found = std::find(sets.begin(), sets.end(), bits);
    const int index = static_cast<int>(found - sets.begin());
    if (found == sets.end()) sets.push_back(bits);
    return intern(Kind::set, {index}, false);
  }

  int makeSeq(int first, int second) {
    // No text can match a sequence with an impossible part, while an empty part adds nothing and
    // drops out below.
    if (first == nothingNode || second == nothingNode) return nothingNode;
    if (first == emptyNode) return second;
    if (second == emptyNode) return first;
    if (nodes[first].kind == Kind::seq) {
      // Regroups (ab)c as a(bc), so one sequence has one form however it was put together. Without
      // it, derivatives would breed equal states under different numbers.
      const int head = nodes[first].kids[0];
      const int tail = nodes[first].kids[1];
      return makeSeq(head, makeSeq(tail, second));
    }
    const bool nullable = nodes[first].nullable && nodes[second].nullable;
    return intern(Kind::seq, {first, second}, nullable);
  }

  int makeAlt(const std::vector<int>& choices) {
    std::vector<int> flat;
    for (const int choice : choices) {
      // The star over every byte already covers the other choices. With the skip of nothingNode
      // below, this keeps the two nodes that end a match early recognisable.
      if (choice == anythingNode) return anythingNode;
      if (choice == nothingNode) continue;
      if (nodes[choice].kind == Kind::alt) {
        const std::vector<int> inner = nodes[choice].kids;
        flat.insert(flat.end(), inner.begin(), inner.end());
      } else {
        flat.push_back(choice);
      }
    }
    // Order and repeats do not change the meaning: choices 7, 5, 7 become 5, 7 and find the same
    // interned node as 5, 7.
    std::sort(flat.begin(), flat.end());
    flat.erase(std::unique(flat.begin(), flat.end()), flat.end());
    if (flat.empty()) return nothingNode;
    if (flat.size() == 1) return flat.front();
    bool nullable = false;
    for (const int choice : flat) nullable = nullable || nodes[choice].nullable;
    return intern(Kind::alt, std::move(flat), nullable);
  }

  int makeStar(int item) {
    // Repeating nothing, or the empty text, still leaves just the empty text.
    if (item == nothingNode || item == emptyNode) return emptyNode;
    if (nodes[item].kind == Kind::star) return item;
    return intern(Kind::star, {item}, true);
  }

  int makeComplement(int item) {
    if (item == nothingNode) return anythingNode;
    if (item == anythingNode) return nothingNode;
    if (nodes[item].kind == Kind::complement) return nodes[item].kids[0];
    // The complement takes the empty text exactly when the item does not: "~a" matches it, "~#a"
    // does not.
    return intern(Kind::complement, {item}, !nodes[item].nullable);
  }

  // Bytes that every set treats alike share a class, so derivatives are cached per
  // class instead of per byte.
  void buildByteClasses() {
    // A byte's signature holds one bit for each set, telling whether the byte is in it. For the
    // pattern "a" the sets are all bytes and {A, a}: byte 0 opens class 0, "A" opens class 1, and
    // "a" joins it. Run this after parsing, when the sets are final; derivatives add no sets. At
    // most 256 classes exist, so the numbers fit a byte.
    std::map<std::vector<bool>, std::uint8_t> classes;
    for (int byte = 0; byte < 256; ++byte) {
      std::vector<bool> signature;
      signature.reserve(sets.size());
      for (const ByteSet& set : sets) signature.push_back(set.test(static_cast<std::size_t>(byte)));
      auto [found, added] = classes.emplace(std::move(signature), static_cast<std::uint8_t>(classes.size()));
      if (added) classByte.push_back(static_cast<unsigned char>(byte));
      classOf[static_cast<std::size_t>(byte)] = found->second;
    }
  }

  std::size_t slot(int node, std::uint8_t byteClass) const {
    // One row per node: with 2 classes, node 5 and class 1 give slot 11.
    return static_cast<std::size_t>(node) * classByte.size() + byteClass;
  }

  int derive(int node, std::uint8_t byteClass) {
    // Nodes made since the last resize have no row yet. Rows are added for all current nodes, and
    // existing entries keep their slots because the class count is fixed.
    if (slot(node, byteClass) >= derivatives.size()) derivatives.resize(nodes.size() * classByte.size(), -1);
    if (const std::int32_t known = derivatives[slot(node, byteClass)]; known >= 0) return known;
    const int result = computeDerivative(node, byteClass);
    derivatives[slot(node, byteClass)] = result;  // the table may have grown meanwhile
    return result;
  }

  int computeDerivative(int node, std::uint8_t byteClass) {
    const Node current = nodes[static_cast<std::size_t>(node)];  // nodes may grow below
    switch (current.kind) {
      case Kind::nothing:
      case Kind::empty:
        return nothingNode;
      case Kind::set:
        // One representative byte answers for its whole class, because no set tells the members
        // apart.
        return sets[static_cast<std::size_t>(current.set)].test(classByte[byteClass]) ? emptyNode : nothingNode;
      case Kind::seq: {
        const int first = current.kids[0];
        const int second = current.kids[1];
        const int viaFirst = makeSeq(derive(first, byteClass), second);
        // When the first part can be empty, the byte may also begin the second. For "#ab" and the
        // byte b, the first way gives nothing and the second gives the empty text, so the result
        // is emptyNode.
        if (!nodes[static_cast<std::size_t>(first)].nullable) return viaFirst;
        return makeAlt({viaFirst, derive(second, byteClass)});
      }
      case Kind::alt: {
        std::vector<int> choices;
        choices.reserve(current.kids.size());
        for (const int kid : current.kids) choices.push_back(derive(kid, byteClass));
        return makeAlt(choices);
      }
      case Kind::star:
        // The byte starts one round of the item, and the same star follows: "#a" by a is the empty
        // text and then "#a", which simplifies back to this node.
        return makeSeq(derive(current.kids[0], byteClass), node);
      case Kind::complement:
        return makeComplement(derive(current.kids[0], byteClass));
    }
    return nothingNode;
  }
};

namespace {

// Recursive descent over the pattern text; every construct becomes a node at once.
class PatternParser {
 public:
  PatternParser(PatternMatcher::Automaton& automaton, std::string_view text) : m_automaton(automaton), m_text(text) {}

  // The root node, or -1 when the pattern is malformed.
  int parse() {
    const int root = sequence(0, false);
    // Nodes made before a failure remain in the automaton, so it has to be discarded when -1 is
    // returned.
    if (m_failed || m_pos != m_text.size()) return -1;
    return root;
  }

 private:
  bool atEnd() const { return m_pos >= m_text.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(m_text[m_pos]); }
  int fail() {
    m_failed = true;
    return m_automaton.nothingNode;
  }

  // Items up to the end, or (inside a group) up to "|" or ")".
  int sequence(int depth, bool inGroup) {
    std::vector<int> items;
    while (!atEnd() && !m_failed) {
      const unsigned char c = peek();
      // Outside a group "|" is not special and reaches literal() as a plain character.
      if (inGroup && (c == '|' || c == ')')) break;
      if (!inGroup && c == ')') return fail();
      items.push_back(item(depth, inGroup));
    }
    int result = m_automaton.emptyNode;
    // Building from the last item backwards gives right-nested sequences directly. No items leave
    // emptyNode, so an empty pattern matches just the empty text.
    for (auto it = items.rbegin(); it != items.rend(); ++it) result = m_automaton.makeSeq(*it, result);
    return result;
  }

  int item(int depth, bool inGroup) {
    // The operators "#" and "~" and each group add a level, which bounds the recursion. The end
    // test catches an operator with nothing after it, such as a closing "#".
    if (depth > PatternMatcher::kMaxNesting || atEnd()) return fail();
    const unsigned char c = peek();
    if (inGroup && (c == '|' || c == ')')) return fail();
    if (c == ')') return fail();
    ++m_pos;
    switch (c) {
      case '#':
        // Takes just the next item: "#ab" repeats a and then wants one b, while "#(ab)" repeats
        // the pair.
        return m_automaton.makeStar(item(depth + 1, inGroup));
      case '~':
        return m_automaton.makeComplement(item(depth + 1, inGroup));
      case '?': {
        ByteSet all;
        all.set();
        return m_automaton.makeSet(all);
      }
      case '%':
        return m_automaton.emptyNode;
      case '(':
        return group(depth + 1);
      case '[':
        return characterSet();
      case '\'':
        if (atEnd()) return fail();
        // The quoted byte loses any special meaning but still matches in either case.
        return literal(static_cast<unsigned char>(m_text[m_pos++]));
      default:
        return literal(c);
    }
  }

  int literal(unsigned char c) {
    ByteSet set;
    addIgnoringCase(set, c);
    return m_automaton.makeSet(set);
  }

  int group(int depth) {
    std::vector<int> choices;
    for (;;) {
      choices.push_back(sequence(depth, true));
      // The pattern ended before ")". An empty alternative is fine, though: "(|a)" matches the
      // empty text or a.
      if (m_failed || atEnd()) return fail();
      const unsigned char c = static_cast<unsigned char>(m_text[m_pos++]);
      if (c == ')') break;  // else "|": the next alternative
    }
    return m_automaton.makeAlt(choices);
  }

  int characterSet() {
    ByteSet set;
    bool negated = false;
    if (!atEnd() && peek() == '~') {
      negated = true;
      ++m_pos;
    }
    for (;;) {
      if (atEnd()) return fail();
      unsigned char first = static_cast<unsigned char>(m_text[m_pos++]);
      // Tested before the quote is resolved, so a quoted "]" becomes a member instead of closing
      // the set.
      if (first == ']') break;
      if (first == '\'') {
        if (atEnd()) return fail();
        first = static_cast<unsigned char>(m_text[m_pos++]);
      }
      unsigned char last = first;
      // A "-" right before "]" is no range: "[a-]" holds a and "-".
      if (m_pos + 1 < m_text.size() && m_text[m_pos] == '-' && m_text[m_pos + 1] != ']') {
        ++m_pos;
        last = static_cast<unsigned char>(m_text[m_pos++]);
        if (last == '\'') {
          if (atEnd()) return fail();
          last = static_cast<unsigned char>(m_text[m_pos++]);
        }
        if (last < first) return fail();
      }
      // The counter is wider than a byte; an unsigned char could never pass a last of 255, and the
      // loop would not end.
      for (unsigned c = first; c <= last; ++c) addIgnoringCase(set, static_cast<unsigned char>(c));
    }
    // Flipped after both cases are in, so "[~a]" leaves out A as well as a. "[~]" flips an empty
    // set and takes any byte.
    if (negated) set.flip();
    return m_automaton.makeSet(set);
  }

  PatternMatcher::Automaton& m_automaton;
  std::string_view m_text;
  std::size_t m_pos = 0;
  bool m_failed = false;
};

}  // namespace

std::optional<PatternMatcher> PatternMatcher::compile(std::string_view pattern) {
  if (pattern.size() > kMaxPatternLength) return std::nullopt;
  auto automaton = std::make_unique<Automaton>();
  const int root = PatternParser(*automaton, pattern).parse();
  // A pattern that hits the state limit while parsing is refused like a malformed one, as some of
  // its nodes may be fillers.
  if (root < 0 || automaton->overflowed) return std::nullopt;
  automaton->root = root;
  automaton->buildByteClasses();
  return PatternMatcher(std::move(automaton));
}

PatternMatcher::PatternMatcher(std::unique_ptr<Automaton> automaton) : m_automaton(std::move(automaton)) {}
PatternMatcher::PatternMatcher(PatternMatcher&&) noexcept = default;
PatternMatcher& PatternMatcher::operator=(PatternMatcher&&) noexcept = default;
// Defined here because destroying the unique_ptr needs the complete Automaton type.
PatternMatcher::~PatternMatcher() = default;

// The whole text must match, not a part of it: "ab" on "AB" goes from the root to b and then to
// the empty text, which is nullable, while "A" alone stops at b and fails. Calls fill the shared
// cache, so one matcher must not be used from several threads at once.
bool PatternMatcher::matches(std::string_view text) {
  Automaton& a = *m_automaton;
  const std::size_t classCount = a.classByte.size();
  int state = a.root;
  for (const char c : text) {
    const std::uint8_t byteClass = a.classOf[static_cast<unsigned char>(c)];
    const std::size_t slot = static_cast<std::size_t>(state) * classCount + byteClass;
    // The cached transition when there is one: the common case, one load per byte.
    const std::int32_t known = slot < a.derivatives.size() ? a.derivatives[slot] : -1;
    state = known >= 0 ? known : a.derive(state, byteClass);
    // No further byte can lead out of nothingNode, so the rest need not be read; anythingNode
    // below settles the match the other way. After an overflow the state may be a filler, so the
    // text counts as not matching.
    if (a.overflowed || state == a.nothingNode) return false;
    if (state == a.anythingNode) return true;
  }
  return a.nodes[static_cast<std::size_t>(state)].nullable;
}

// Compiles anew at each call, so keep a PatternMatcher for repeated tests. A malformed or too
// large pattern gives false, just like a text that does not match.
bool patternMatches(std::string_view pattern, std::string_view text) {
  std::optional<PatternMatcher> matcher = PatternMatcher::compile(pattern);
  return matcher && matcher->matches(text);
}

}  // namespace pullvex
