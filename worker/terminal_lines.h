// SPDX-License-Identifier: GPL-3.0-or-later
// How a worker run by hand writes its reports on stderr, one rule per kind: a line made
// of the catalog's English texts (the ones Pullvex's log uses for the same kind), the
// report's text and the line held from the kinds before it. Where wget's terminal
// layout differs from Pullvex's log ("FINISHED --…--", "Length: "), the rule spells it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report_kinds.h"

namespace pullvex::worker {

struct TerminalPiece {
  enum class Kind : std::uint8_t {
    message,         // the catalog's English text of id
    literal,         // a fixed text of the terminal layout
    text,            // the report's text
    quote,           // a double quote
    held,            // the line held by an earlier kind
    countedFiles,    // id's singular or plural form for the count in the report's text
    reasonInParens,  // " (text)", or nothing when the text is empty
  };
  Kind kind = Kind::literal;
  int id = 0;
  std::string_view literal;
};

struct TerminalRule {
  enum class Op : std::uint8_t {
    hold,           // keep the line for a later kind
    print,          // write the line
    printWithText,  // write the line when the report's text is not empty
  };
  ReportKind kind{};
  Op op = Op::print;
  std::vector<TerminalPiece> pieces;
};

[[nodiscard]] std::span<const TerminalRule> terminalRules();
// The rule for kind; nullptr for a kind that stays quiet on a terminal.
[[nodiscard]] const TerminalRule* findTerminalRule(ReportKind kind);
[[nodiscard]] std::string composeTerminalLine(const TerminalRule& rule, std::string_view text, std::string_view held);

}  // namespace pullvex::worker
