// SPDX-License-Identifier: GPL-3.0-or-later
// The vocabulary of the kind table: what one report kind does, as data. Private to
// report processing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/report_processing.h"
#include "platform/report_kinds.h"

namespace pullvex {

using EntryText = std::string DownloadEntry::*;

// One report while it is being applied.
struct ReportContext {
  Engine& engine;
  ReportTarget target;
  std::string text;  // the report's text t; localizing the decimal point changes it here

  DownloadEntry& entry() const { return *target.entry; }
  bool shown() const { return target.shown != 0; }
};

// One piece of a composed text.
struct Piece {
  enum class Kind : std::uint8_t {
    message,          // catalog text id
    literal,          // a fixed, untranslated text
    reportText,       // t
    quote,            // Q
    field,            // a text field of the target, as it is now
    groupedText,      // grouped(t)
    lengthOfText,     // lengthText(t)
    filesDownloaded,  // the form of the pair under id (pluralPairs) for the count t
  };
  Kind kind = Kind::literal;
  int id = 0;
  std::string_view literal;
  EntryText field = nullptr;
};

using SpecialEffect = void (*)(ReportContext&);

// One step of a kind's effect.
struct Step {
  enum class Op : std::uint8_t { assign, log, relog, special };
  Op op = Op::special;
  EntryText field = nullptr;  // assign: the target field
  std::vector<Piece> pieces;
  bool redraw = false;  // [r] after an assignment
  SpecialEffect special = nullptr;
};

struct KindEffect {
  ReportKind kind{};
  std::vector<Step> steps;
};

// The whole table, in kind order.
[[nodiscard]] const std::vector<KindEffect>& kindEffects();
// The effect of kind, or null for a kind not acted on. Constant time.
[[nodiscard]] const KindEffect* findKindEffect(std::int32_t kind);

// The effects that numbers and final reports have (progress_effects.cpp).
namespace effect {
void statusFlags(ReportContext& ctx);         // 62
void resumeOffset(ReportContext& ctx);        // 69
void parentType(ReportContext& ctx);          // 71
void resetByteCounters(ReportContext& ctx);   // 75, 76
void savedFileAlways(ReportContext& ctx);     // 78
void savedFileWhenShown(ReportContext& ctx);  // 194
void localizeText(ReportContext& ctx);        // 93
void gaugeTextWhenShown(ReportContext& ctx);  // 96
void totalLength(ReportContext& ctx);         // 103
void percentage(ReportContext& ctx);          // 315
void byteCount(ReportContext& ctx);           // 316
void speedValue(ReportContext& ctx);          // 317
void parentSpeed(ReportContext& ctx);         // 318
// 901: the probe's worker goes on with the whole file as the row's plain download;
// any other row fails.
void noRanges(ReportContext& ctx);
// 902 from a probe before its length: its worker goes on as segment 0.
void probeReady(ReportContext& ctx);
void fileNote(ReportContext& ctx);           // 903
void probeValidator(ReportContext& ctx);     // 904
void reasonFromText(ReportContext& ctx);     // the reason of an error line: t
void connectFailure(ReportContext& ctx);     // 13: the line ends with why, which is the reason
void finishFailed(ReportContext& ctx);       // 998
void runFailureCommand(ReportContext& ctx);  // 998
void finishSucceeded(ReportContext& ctx);    // 999
void afterSuccess(ReportContext& ctx);       // 999: segments, update check, removal, command
}  // namespace effect

}  // namespace pullvex
