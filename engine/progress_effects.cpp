// SPDX-License-Identifier: GPL-3.0-or-later
// The effects of the reports that carry numbers or end a download: status flags,
// counters, percentage, byte count and speed with the parent's sums, failure and
// success.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/own_file.h"
#include "engine/download_state.h"
#include "engine/engine_views.h"
#include "engine/rate_sampler.h"
#include "engine/report_effects.h"
#include "engine/text_format.h"

namespace pullvex::effect {
namespace {

// Applies each report's text to the target's entry and, for a segment, folds its numbers into the
// parent row through parentTables. Steps hand values on through the entry and these tables:
// percentage leaves percentPending for byteCount, speedValue leaves a number that parentSpeed
// scales by its unit, and byteCount leaves the parent's done bytes from which parentSpeed works
// out the time left. A final report must be counted before its flags change, and afterSuccess must
// come last because the entry may be gone after it.
std::int32_t toInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The parent's tables when the target is a segment with a usable index.
SegmentTables* parentTables(const ReportContext& ctx) {
  const DownloadEntry* parent = ctx.target.parent;
  if (parent == nullptr || !parent->hasSegmentTables()) return nullptr;
  // The index is checked here once, so callers use it on the tables directly. A null answer means
  // there is no parent to sum into.
  const std::int32_t index = ctx.entry().segIndex;
  if (index < 0 || index >= maxSegments) return nullptr;
  return parent->segTables.get();
}

// sumOver moves its iterator by this count, so it has to stay within the bounds of the tables.
int segmentsOf(const DownloadEntry& parent) { return std::clamp(parent.segCount, 0, maxSegments); }

template <typename Table> std::int64_t sumOver(const Table& table, int count) {
  // The type of the starting value is the type of the sum; a plain 0 would add up in int and could
  // overflow.
  return std::accumulate(table.begin(), table.begin() + count, std::int64_t{0});
}

// The parent's gauge percentage; a parent without a known length shows 0.
std::int32_t parentPercent(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 0;
  // The product is taken in double, where a large byte count times 100 cannot overflow. The
  // fraction is cut off: 999 of 1000 gives 99, so 100 appears only when all bytes are there.
  const double percent = std::trunc(static_cast<double>(done) * 100.0 / static_cast<double>(total));
  // The first clamp keeps the cast to 64 bits defined, and toInt32 then limits the result to 32.
  return toInt32(static_cast<std::int64_t>(std::clamp(percent, -1e15, 1e15)));
}

void setFileNameField(Engine& engine, const std::string& shortFile) {
  engine.mainWindow.beginPanelChange();
  engine.mainWindow.setFileName(shortFile);
  engine.mainWindow.endPanelChange();
}

// The time left in the worker's own notation: "3h5min 9sec", "5min 9sec".
std::string timeLeftText(const MessageTable& messages, std::int64_t seconds) {
  std::string text;
  // Hours are left out below 3600 seconds, while minutes are always written: 11109 seconds give 3,
  // 5 and 9, and 9 seconds give 0 and 9.
  if (seconds >= 3600) text = std::to_string(seconds / 3600) + messages.text(msg::h);
  text += std::to_string(seconds % 3600 / 60) + messages.text(msg::min);
  return text + std::to_string(seconds % 60) + messages.text(msg::sec);
}

bool noRowSelected(const Engine& engine) { return engine.list.entry(engine.list.activeRow()) == nullptr; }

}  // namespace

void statusFlags(ReportContext& ctx) {
  // A text shorter than three characters gives a shorter code, which then counts as a bad status.
  const std::string_view code = std::string_view(ctx.text).substr(0, 3);
  const bool partial = code == "206";
  // Only 200 and 206 are good. "404 Not Found" gives badStatus 1, httpStatus 404 and the whole
  // trimmed text as the reason.
  ctx.entry().badStatus = (code == "200" || partial) ? 0 : 1;
  ctx.entry().partialContent = partial ? 1 : 0;
  ctx.entry().httpStatus = static_cast<std::int32_t>(std::clamp<std::int64_t>(leadingNumber(code), 0, 999));
  // An error answer is the reason until a later answer is good ("404 Not Found").
  ctx.entry().failReason = ctx.entry().badStatus != 0 ? trimmedText(ctx.text) : std::string();
}

void reasonFromText(ReportContext& ctx) {
  std::string reason = trimmedText(ctx.text);
  // An empty text keeps the reason found earlier.
  if (!reason.empty()) ctx.entry().failReason = std::move(reason);
}

void connectFailure(ReportContext& ctx) {
  std::string reason = trimmedText(ctx.text);
  if (reason.empty()) return;
  ctx.entry().lineText += " (" + reason + ")";
  // Moved only after the line above has read it.
  ctx.entry().failReason = std::move(reason);
}

// The text is the number of bytes still to come: with a total of 1000 and "400" the offset is 600.
// totalBytes must therefore be set before this step.
void resumeOffset(ReportContext& ctx) { ctx.entry().resumeOffset = ctx.entry().totalBytes - leadingNumber(ctx.text); }

void parentType(ReportContext& ctx) {
  if (ctx.target.parent == nullptr) return;
  ctx.target.parent->typeText = ctx.text;
  redrawRows(ctx.engine, noRow, ctx.target.parentRow);
}

void resetByteCounters(ReportContext& ctx) {
  ctx.entry().doneBytes = 0;
  ctx.entry().prevDoneBytes = 0;
}

void savedFileAlways(ReportContext& ctx) {
  DownloadEntry& entry = ctx.entry();
  entry.savedFile = ctx.text;
  // Only a top-level row records an own file; a segment's file is left out of that record.
  if (ctx.target.parent == nullptr) noteOwnFileOpened(entry, entry.savedFile);
  entry.shortFile = shortFileName(entry.savedFile, ctx.engine.settings.cutLongStrings != 0);
  if (ctx.shown()) setFileNameField(ctx.engine, entry.shortFile);
}

void savedFileWhenShown(ReportContext& ctx) {
  DownloadEntry& entry = ctx.entry();
  entry.savedFile = ctx.text;
  if (ctx.target.parent == nullptr) noteOwnFileOpened(entry, entry.savedFile);
  // Unlike in savedFileAlways, a row that is not shown keeps its old shortFile.
  if (!ctx.shown()) return;
  entry.shortFile = shortFileName(entry.savedFile, ctx.engine.settings.cutLongStrings != 0);
  setFileNameField(ctx.engine, entry.shortFile);
}

void localizeText(ReportContext& ctx) { localizeDecimalPoint(ctx.text, ctx.engine.locale.decimalPoint); }

void gaugeTextWhenShown(ReportContext& ctx) {
  if (ctx.shown()) ctx.engine.mainWindow.setGaugeText(ctx.entry().doneText);
}

void totalLength(ReportContext& ctx) {
  DownloadEntry& entry = ctx.entry();
  // Planning runs once: it needs the probe mode, and the mode becomes split right after. Without
  // hooks the row stays a probe.
  if (ctx.target.parent == nullptr && entry.segMode == segModeProbe && ctx.engine.hooks != nullptr) {
    ctx.engine.hooks->planSegments(ctx.engine, entry, ctx.text);
    entry.segMode = segModeSplit;
  }
  entry.totalBytes = leadingNumber(ctx.text);
  if (ctx.target.parent != nullptr && entry.segMode == segModeSegment && ctx.engine.hooks != nullptr)
    ctx.engine.hooks->segmentLengthReported(ctx.engine, entry, *ctx.target.parent, entry.totalBytes);
}

void probeValidator(ReportContext& ctx) {
  DownloadEntry& entry = ctx.entry();
  // A plain download keeps the validator for continuing its own file, while a probe keeps it for
  // its segments; a report from a segment itself changes nothing.
  if (ctx.target.parent == nullptr && entry.segMode == segModePlain) noteOwnFileValidator(entry, ctx.text);
  if (ctx.target.parent != nullptr || entry.segMode != segModeProbe) return;
  // It goes into every segment's command line: a usable one is short and printable.
  constexpr std::size_t kLongestValidator = 1024;
  const std::string_view text = ctx.text;
  const bool printable =
    std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; });
  entry.segValidator = printable && text.size() <= kLongestValidator ? std::string(text) : std::string();
}

void percentage(ReportContext& ctx) {
  DownloadEntry& entry = ctx.entry();
  entry.percent = toInt32(leadingNumber(ctx.text));
  if (ctx.shown()) ctx.engine.mainWindow.setGaugeValue(entry.percent);
  // Tells the next byteCount that doneText holds a text to be kept behind the number.
  entry.percentPending = 1;
}

void byteCount(ReportContext& ctx) {
  Engine& engine = ctx.engine;
  DownloadEntry& entry = ctx.entry();
  const char separator = engine.locale.groupSeparator;
  const std::int64_t bytes = leadingNumber(ctx.text);
  entry.doneBytes = bytes;
  if (ctx.target.parent == nullptr) noteOwnFileBytes(entry, bytes);
  std::string done;
  // After a percentage the count is put in front of doneText once. Clearing the flag stops the
  // following counts from piling up in the same text.
  if (entry.percentPending == 1) {
    done = grouped(ctx.text, separator) + " " + entry.doneText;
    entry.percentPending = 0;
  } else {
    // The bytes so far, also on a segment (whose length would be its range's).
    done = grouped(ctx.text, separator);
  }
  setColumn(engine, ctx.target, entry, &DownloadEntry::doneText, std::move(done), true);

  if (SegmentTables* tables = parentTables(ctx)) {
    DownloadEntry& parent = *ctx.target.parent;
    tables->segDone[entry.segIndex] = bytes;
    // The sum is taken afresh from the table and not added to, so a segment that reports again or
    // starts over is not counted twice. With 300 and 200 of 1000 bytes the parent shows "500
    // (50%)".
    const std::int64_t sum = sumOver(tables->segDone, segmentsOf(parent));
    parent.doneBytes = sum;
    parent.percent = parentPercent(sum, parent.totalBytes);
    parent.doneText = groupedNumber(sum, separator);
    if (parent.totalBytes > 0) parent.doneText += " (" + std::to_string(parent.percent) + "%)";
    if (parent.running == 1) {
      setEntryText(parent, &DownloadEntry::infoText, engine.messages.text(msg::windowDownloading),
                   engine.settings.cutLongStrings != 0);
    }
    // The parent's gauge is updated only while its own row is selected; a selected segment is
    // handled by the last line.
    if (engine.list.activeRow() == ctx.target.parentRow) {
      engine.mainWindow.setGaugeText(parent.doneText);
      engine.mainWindow.setGaugeValue(parent.percent);
    }
    redrawRows(engine, noRow, ctx.target.parentRow);
  }
  if (ctx.shown()) engine.mainWindow.setGaugeText(entry.doneText);
}

// Only the number is stored here, for example 3; its unit arrives separately and is applied by
// parentSpeed.
void speedValue(ReportContext& ctx) {
  // The integer part, read before the decimal point is localized.
  if (SegmentTables* tables = parentTables(ctx)) tables->segSpeed[ctx.entry().segIndex] = leadingNumber(ctx.text);
  localizeDecimalPoint(ctx.text, ctx.engine.locale.decimalPoint);
  ctx.entry().speedText = ctx.text;
}

void parentSpeed(ReportContext& ctx) {
  SegmentTables* tables = parentTables(ctx);
  if (tables == nullptr) return;
  // A reference into the table: the shift changes the stored speed itself, so 3 with "M/s" becomes
  // 3145728. Each call needs a new speedValue before it, or the same number would be scaled twice.
  // Any other unit leaves the number as bytes.
  std::int64_t& speed = tables->segSpeed[ctx.entry().segIndex];
  if (ctx.text == "K/s")
    speed <<= 10;
  else if (ctx.text == "M/s")
    speed <<= 20;
  else if (ctx.text == "G/s")
    speed <<= 30;
  DownloadEntry& parent = *ctx.target.parent;
  const double sum = static_cast<double>(sumOver(tables->segSpeed, segmentsOf(parent)));
  parent.speedText = parentSpeedText(sum, ctx.engine.locale.decimalPoint);
  // The time the whole download has left at the segments' speed together.
  const std::int64_t left = parent.totalBytes - parent.doneBytes;
  // A sum below 1 would make the quotient huge or divide by zero, and a negative rest appears when
  // the total is unknown; in both cases the old text stays. Otherwise the time is rounded up: 1000
  // bytes at 300 a second give 4 seconds.
  if (parent.running == 1 && sum >= 1.0 && left >= 0) {
    parent.timeText =
      timeLeftText(ctx.engine.messages, static_cast<std::int64_t>(std::ceil(static_cast<double>(left) / sum)));
  }
  redrawRows(ctx.engine, noRow, ctx.target.parentRow);
  if (ctx.engine.hooks != nullptr) ctx.engine.hooks->segmentSpeedReported(ctx.engine, ctx.entry(), parent);
}

void probeReady(ReportContext& ctx) {
  DownloadEntry& entry = ctx.entry();
  if (ctx.target.parent == nullptr && entry.segMode == segModeProbe) entry.segProbeKeepsBlock = 1;
}

void noRanges(ReportContext& ctx) {
  DownloadEntry& entry = ctx.entry();
  // A probe answered this way goes on as a plain download and does not fail. Once totalLength has
  // made the mode split, the same report fails the row.
  if (ctx.target.parent == nullptr && entry.segMode == segModeProbe) {
    entry.segMode = segModePlain;
    return;
  }
  entry.state = stateFailed;
  setColumn(ctx.engine, ctx.target, entry, &DownloadEntry::infoText,
            ctx.engine.messages.text(msg::segmentedDownloadFailed), true);
}

void fileNote(ReportContext& ctx) {
  if (ctx.engine.completion != nullptr) {
    ctx.engine.completion->setFileNote(ctx.entry().savedFile, ctx.entry().urlText);
  }
}

namespace {

// A final report ends one running download: a top-level row that still ran.
void countEndedDownload(ReportContext& ctx) {
  const DownloadEntry& entry = ctx.entry();
  // Both flags are tested so that a second final report for the same row does not lower
  // runningWorkers again.
  if (ctx.target.parent == nullptr && entry.running == 1 && entry.finished == 0) --ctx.engine.runningWorkers;
}

}  // namespace

void finishFailed(ReportContext& ctx) {
  // Must stand before the flags are set, since it reads running and finished as they were.
  countEndedDownload(ctx);
  ctx.entry().finished = 1;
  ctx.entry().running = 0;
  ctx.entry().state = stateFailed;
}

void runFailureCommand(ReportContext& ctx) {
  runCommandAfterDownload(ctx.engine, false, finishedDownload(ctx.entry(), ctx.target.parent));
}

void finishSucceeded(ReportContext& ctx) {
  countEndedDownload(ctx);
  // Only a success drops the record; finishFailed leaves it, so the partial file can be continued
  // later.
  if (ctx.target.parent == nullptr) forgetOwnFile(ctx.entry());
  ctx.entry().finished = 1;
  ctx.entry().running = 0;
  ctx.entry().state = stateDone;
}

// Runs last among the steps of a success: it may remove the target's row.
void afterSuccess(ReportContext& ctx) {
  Engine& engine = ctx.engine;
  DownloadEntry& entry = ctx.entry();
  DownloadEntry* parent = ctx.target.parent;
  // Every segment's success runs the command, and the join after the last one runs it
  // once more for the joined file: the segment's run comes first.
  if (parent != nullptr) {
    runCommandAfterDownload(engine, true, finishedDownload(entry, parent));
    // The parent's finished and state are read further down, after this call, so that the outcome
    // of a join counts.
    if (engine.hooks != nullptr) engine.hooks->completeSegment(engine, entry, *parent);
  }

  // An update check removes its row whatever removeSuccessful says, and returns before the command
  // for finished downloads.
  if (entry.isUpdateCheck != 0 && parent == nullptr) {
    if (engine.completion != nullptr) engine.completion->finishUpdateCheck(engine, entry);
    engine.list.removeRow(ctx.target.row);
    if (noRowSelected(engine)) clearInformationPanel(engine);
    return;
  }
  const ProgramSettings& settings = engine.settings;
  const bool topLevel = parent == nullptr;
  // Taken before the row may go with its entry.
  const FinishedDownload finished = finishedDownload(entry, nullptr);
  // A parent whose join failed is finished but no success: its row and log stay.
  const bool parentDone = !topLevel && parent->finished != 0 && parent->state != stateFailed;
  if (settings.removeSuccessful != 0 && (topLevel || parentDone)) {
    // A segment's success removes the parent's row, and only when the parent is done. From here on
    // entry and parent must not be used.
    engine.list.removeRow(topLevel ? ctx.target.row : ctx.target.parentRow);
    if (noRowSelected(engine)) clearInformationPanel(engine);
  }
  // Uses the copy made earlier, since the row may have been removed just above.
  if (topLevel) runCommandAfterDownload(engine, true, finished);
}

}  // namespace pullvex::effect
