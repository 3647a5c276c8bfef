// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/css_links.h"

#include <cctype>

namespace pullvex::recursive {

namespace {

// Finds the links of a style sheet in one forward pass: the values of url(...) and the strings
// that follow @import. CssScanner keeps a single position, m_at, which run and its read helpers
// all advance, so each helper must be entered at the character it expects and leaves m_at behind
// what it consumed. Each link carries its text with escapes removed, plus the offset and length of
// its source bytes. Scanning stops at the end of the text or once maxLinks links are found.
bool isNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '-' || c == '_' || u >= 0x80;
}
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool equalsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

class CssScanner {
 public:
  CssScanner(std::string_view css, std::size_t maxLinks) : m_css(css), m_maxLinks(maxLinks) {}

  std::vector<CssLink> run() {
    bool afterImport = false;
    while (m_at < m_css.size() && m_links.size() < m_maxLinks) {
      const char c = m_css[m_at];
      if (c == '/' && peek(1) == '*') {
        // Leaves afterImport alone, so a comment may stand between @import and its string.
        skipComment();
      } else if (c == '"' || c == '\'') {
        CssLink link = readString();
        if (afterImport) m_links.push_back(std::move(link));
        afterImport = false;
      } else if (c == '@') {
        ++m_at;
        afterImport = equalsFolded(readName(), "import");
      } else if (isNameChar(c)) {
        const std::string_view name = readName();
        // The whole name has been read, so "myurl(" does not match, and "(" must follow directly.
        if (equalsFolded(name, "url") && m_at < m_css.size() && m_css[m_at] == '(') {
          ++m_at;
          readUrlValue();
        }
        afterImport = false;
      } else if (c == '\\') {
        // Skips the escaped character too, so an escaped quote opens no string. This may step past
        // the end, which the loop condition tolerates.
        m_at += 2;
      } else {
        if (!isBlank(c)) afterImport = false;
        ++m_at;
      }
    }
    return std::move(m_links);
  }

 private:
  char peek(std::size_t ahead) const { return m_at + ahead < m_css.size() ? m_css[m_at + ahead] : '\0'; }

  void skipComment() {
    // An unclosed comment swallows the rest of the sheet.
    const auto end = m_css.find("*/", m_at + 2);
    m_at = end == std::string_view::npos ? m_css.size() : end + 2;
  }

  std::string_view readName() {
    const std::size_t start = m_at;
    while (m_at < m_css.size() && isNameChar(m_css[m_at])) ++m_at;
    return m_css.substr(start, m_at - start);
  }

  // A string token starting at the quote; a line break ends a bad string.
  CssLink readString() {
    const char quote = m_css[m_at++];
    CssLink link;
    link.quoted = true;
    // Offset and length cover the text between the quotes: in url("a.png") they are 5 and 5.
    link.offset = static_cast<std::int64_t>(m_at);
    while (m_at < m_css.size() && m_css[m_at] != quote && m_css[m_at] != '\n') {
      if (m_css[m_at] == '\\' && m_at + 1 < m_css.size()) {
        // Once a backslash is dropped, text no longer matches the source bytes that offset and
        // length cover.
        link.rewritable = false;
        ++m_at;
      }
      link.text += m_css[m_at++];
    }
    link.length = static_cast<std::int64_t>(m_at) - link.offset;
    // Steps over the closing quote or the line break that ended the string.
    if (m_at < m_css.size()) ++m_at;
    return link;
  }

  void readUrlValue() {
    while (m_at < m_css.size() && isBlank(m_css[m_at])) ++m_at;
    if (m_at >= m_css.size()) return;
    CssLink link;
    if (m_css[m_at] == '"' || m_css[m_at] == '\'') {
      link = readString();
      while (m_at < m_css.size() && isBlank(m_css[m_at])) ++m_at;
      if (m_at < m_css.size() && m_css[m_at] == ')') ++m_at;
    } else {
      link.offset = static_cast<std::int64_t>(m_at);
      // A blank ends an unquoted value; whatever follows it up to ")" is skipped without being
      // added to the link.
      while (m_at < m_css.size() && m_css[m_at] != ')' && !isBlank(m_css[m_at])) {
        if (m_css[m_at] == '\\' && m_at + 1 < m_css.size()) {
          link.rewritable = false;
          ++m_at;
        }
        link.text += m_css[m_at++];
      }
      link.length = static_cast<std::int64_t>(m_at) - link.offset;
      while (m_at < m_css.size() && m_css[m_at] != ')') ++m_at;
      if (m_at < m_css.size()) ++m_at;
    }
    // An empty url() names nothing and is dropped.
    if (!link.text.empty()) m_links.push_back(std::move(link));
  }

  std::string_view m_css;
  std::size_t m_maxLinks;
  std::size_t m_at = 0;
  std::vector<CssLink> m_links;
};

}  // namespace

std::vector<CssLink> findCssLinks(std::string_view css, std::size_t maxLinks) {
  return CssScanner(css, maxLinks).run();
}

}  // namespace pullvex::recursive
