// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mui_text.h"

#include "ui/ui_text.h"

namespace pullvex {
namespace {

// Turns stored text with inline ESC codes into one HTML paragraph per line, or into plain text
// with the codes dropped. Both conversions walk the bytes once and let codeLength say how far to
// skip, so they agree on where a code ends. Style carries the three switches from one code to the
// next and across line breaks.
struct Style {
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

QString openTags(const Style& style) {
  QString tags;
  if (style.bold) tags += QStringLiteral("<b>");
  if (style.italic) tags += QStringLiteral("<i>");
  if (style.underline) tags += QStringLiteral("<u>");
  return tags;
}

// Runs in the reverse order of openTags: bold is opened first and closed last, so the tags nest.
QString closeTags(const Style& style) {
  QString tags;
  if (style.underline) tags += QStringLiteral("</u>");
  if (style.italic) tags += QStringLiteral("</i>");
  if (style.bold) tags += QStringLiteral("</b>");
  return tags;
}

// Length of the code starting at text[at] (an ESC); 1 when the code is unknown.
std::size_t codeLength(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return 1;
  const char code = text[at + 1];
  if (code == 'I' && at + 2 < text.size() && text[at + 2] == '[') {
    // The bracket's content belongs to the code: ESC I[abc] at 0 has its ] at 6 and length 7.
    // Without a ] the whole rest of the text is swallowed.
    const std::size_t close = text.find(']', at + 3);
    return close == std::string_view::npos ? text.size() - at : close - at + 1;
  }
  return 2;
}

}  // namespace

QString stripTextCodes(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == escapeChar) {
      i += codeLength(text, i);
    } else {
      plain += text[i++];
    }
  }
  return toQString(plain);
}

QString textCodesToHtml(std::string_view text, bool justify) {
  const QString defaultAlign = justify ? QStringLiteral("justify") : QStringLiteral("left");
  QString align = defaultAlign;
  Style style;
  // The style in force where the line began. flushLine opens with it and closes with the current
  // one, so each paragraph is balanced though styles run on past line ends.
  Style lineStartStyle;
  QString html;
  QString line;
  std::string run;
  const auto flushRun = [&] {
    line += toQString(run).toHtmlEscaped();
    run.clear();
  };
  const auto flushLine = [&] {
    flushRun();
    if (line.isEmpty()) line = QStringLiteral("&nbsp;");
    html += QStringLiteral("<p style=\"margin:0\" align=\"%1\">%2%3%4</p>")
              .arg(align, openTags(lineStartStyle), line, closeTags(style));
    line.clear();
    lineStartStyle = style;
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      flushLine();
      ++i;
      continue;
    }
    if (c != escapeChar) {
      run += c;
      ++i;
      continue;
    }
    flushRun();
    const std::size_t length = codeLength(text, i);
    const char code = i + 1 < text.size() ? text[i + 1] : '\0';
    const Style before = style;
    switch (code) {
      case 'c':
        // The alignment is read only when the line is flushed, so a code in mid-line moves the
        // whole line and those after it.
        align = QStringLiteral("center");
        break;
      case 'l':
        align = defaultAlign;
        break;
      case 'r':
        align = QStringLiteral("right");
        break;
      case 'b':
        style.bold = true;
        break;
      case 'i':
        style.italic = true;
        break;
      case 'u':
        style.underline = true;
        break;
      case 'n':
        style = Style{};
        break;
      default:
        break;
    }
    if (before.bold != style.bold || before.italic != style.italic || before.underline != style.underline) {
      line += closeTags(before) + openTags(style);
    }
    i += length;
  }
  // A last line without a newline is still written; after a final newline nothing is left, so no
  // empty paragraph follows.
  if (!line.isEmpty() || !run.empty()) flushLine();
  return html;
}

}  // namespace pullvex
