// SPDX-License-Identifier: GPL-3.0-or-later
// A worker run by hand and Pullvex's log say the same thing about a report: the worker's
// terminal lines are drawn from the same catalog texts that Pullvex composes its log of.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/message_table.h"
#include "engine/report_effects.h"
#include "worker/terminal_lines.h"

namespace pullvex {
namespace {

using worker::TerminalPiece;
using worker::TerminalRule;

std::set<int> catalogIdsOf(const KindEffect& effect) {
  std::set<int> ids;
  for (const Step& step : effect.steps)
    for (const Piece& piece : step.pieces)
      if (piece.kind == Piece::Kind::message || piece.kind == Piece::Kind::filesDownloaded) ids.insert(piece.id);
  return ids;
}

// What the terminal prints with catalog texts that Pullvex's log has in other words.
const std::set<ReportKind> kOwnWording = {
  ReportKind::SslConnectFailed,  // the log's text for it has no full stop; the terminal's sentence has
  ReportKind::FtpSizesDiffer,    // the terminal ends it as the HTTP one, without the full stop
  ReportKind::RunTotalBytes,     // the log shows the bare count; the terminal says "Downloaded: N bytes"
};

TEST(TerminalTexts, EveryCatalogTextOnTheTerminalIsOnePullvexLogsForTheSameKind) {
  for (const TerminalRule& rule : worker::terminalRules()) {
    const KindEffect* effect = findKindEffect(static_cast<std::int32_t>(rule.kind));
    ASSERT_NE(effect, nullptr) << "the terminal prints kind " << static_cast<int>(rule.kind)
                               << ", which Pullvex does not act on";
    if (kOwnWording.count(rule.kind) != 0) continue;
    const std::set<int> logged = catalogIdsOf(*effect);
    for (const TerminalPiece& piece : rule.pieces) {
      if (piece.kind != TerminalPiece::Kind::message && piece.kind != TerminalPiece::Kind::countedFiles) continue;
      EXPECT_TRUE(logged.count(piece.id) != 0)
        << "kind " << static_cast<int>(rule.kind) << " prints \"" << builtinMessage(piece.id)
        << "\", which Pullvex's log for it does not use";
    }
  }
}

TEST(TerminalTexts, NoSentenceOfTheCatalogIsSpelledAgainOnTheTerminal) {
  std::set<std::string_view> catalog;
  for (int id = 0; id < messageIdLimit; ++id)
    if (builtinMessage(id).size() > 3) catalog.insert(builtinMessage(id));
  for (const TerminalRule& rule : worker::terminalRules()) {
    for (const TerminalPiece& piece : rule.pieces) {
      if (piece.kind != TerminalPiece::Kind::literal) continue;
      EXPECT_EQ(catalog.count(piece.literal), 0u)
        << "kind " << static_cast<int>(rule.kind) << " spells \"" << piece.literal << "\", a catalog text";
    }
  }
}

TEST(TerminalTexts, AKindHasOneRule) {
  std::set<ReportKind> seen;
  for (const TerminalRule& rule : worker::terminalRules())
    EXPECT_TRUE(seen.insert(rule.kind).second) << "two rules for kind " << static_cast<int>(rule.kind);
}

}  // namespace
}  // namespace pullvex
