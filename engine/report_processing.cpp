// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report_processing.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/engine_views.h"
#include "engine/entry_log.h"
#include "engine/job_files.h"
#include "engine/report_effects.h"
#include "engine/text_format.h"
#include "platform/file_note.h"
#include "platform/step_trace.h"
#include "platform/worker_messages.h"

namespace pullvex {

namespace {

// A count as the worker writes it, digits without a leading zero; any other text ("01",
// "") takes the pair's form for uncounted quantities, the English plural.
std::optional<std::uint64_t> wholeCount(std::string_view text) {
  // The lone "0" passes and counts as zero, while "07" and the empty text yield nullopt.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // from_chars stops at the first character that is no digit, so for "12x" end points at the x and
  // the text is refused. A number too large for 64 bits sets error and is refused the same way.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return count;
}

// The optional is tested for presence, not for its value, so a count of "0" still goes to
// countedText, with 0 files.
const std::string& filesText(const MessageTable& messages, int singularId, std::string_view count) {
  const std::optional<std::uint64_t> files = wholeCount(count);
  return files ? messages.countedText(singularId, *files) : messages.uncountedText(singularId);
}

// Columns are read from the entry when the piece is appended, so a field piece sees what earlier
// steps of the same report have stored there.
void appendPiece(std::string& out, const ReportContext& ctx, const Piece& piece) {
  switch (piece.kind) {
    case Piece::Kind::message:
      out += ctx.engine.messages.text(piece.id);
      break;
    case Piece::Kind::literal:
      out += piece.literal;
      break;
    case Piece::Kind::reportText:
      out += ctx.text;
      break;
    case Piece::Kind::quote:
      out += '"';
      break;
    case Piece::Kind::field:
      out += ctx.entry().*piece.field;
      break;
    case Piece::Kind::groupedText:
      out += grouped(ctx.text, ctx.engine.locale.groupSeparator);
      break;
    case Piece::Kind::lengthOfText:
      out += lengthText(ctx.entry(), ctx.text, ctx.engine.locale.groupSeparator);
      break;
    case Piece::Kind::filesDownloaded:
      out += filesText(ctx.engine.messages, piece.id, ctx.text);
      break;
  }
}

// Pieces are joined in list order with nothing between them. An empty list gives an empty text,
// which in an assign step empties the column.
std::string compose(const ReportContext& ctx, const std::vector<Piece>& pieces) {
  std::string out;
  for (const Piece& piece : pieces) appendPiece(out, ctx, piece);
  return out;
}

// The text is composed in full before the entry is touched, so a step may build a column's new
// value from its old one, or a log line from columns that are about to change.
void applyStep(ReportContext& ctx, const Step& step) {
  switch (step.op) {
    case Step::Op::assign:
      setColumn(ctx.engine, ctx.target, ctx.entry(), step.field, compose(ctx, step.pieces), step.redraw);
      break;
    case Step::Op::log:
      appendLogLine(ctx.engine, ctx.entry(), compose(ctx, step.pieces), ctx.shown());
      break;
    case Step::Op::relog:
      replaceLastLogLine(ctx.engine, ctx.entry(), compose(ctx, step.pieces), ctx.shown());
      break;
    case Step::Op::special:
      step.special(ctx);
      break;
  }
}

// Both ends belong to the range: 317 and 323 match, 316 and 324 do not. processWorkerReport uses
// it to drop late reports, so renumbering these kinds means changing it too.
bool showsRateOrTimeLeft(std::int32_t kind) { return kind >= 317 && kind <= 323; }

// Adds a line at the bottom of the visible log, following it only when the user
// had the last line in view.
void addVisibleLogLine(MainWindowView& view, std::string_view line) {
  // This must be asked before the append: afterwards the line the user had in view is no longer
  // the last one, and the log would stop following.
  const bool follow = logViewShowsLastLine(view);
  view.appendLogLine(line);
  if (follow) view.scrollLogToLastLine();
}

// An empty log gives no lines at all, but a break at the end gives a last empty line: "a\nb"
// becomes "a", "b" and "a\n" becomes "a", "". start never passes log.size(), so building the piece
// cannot throw.
std::vector<std::string> splitLogText(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (!log.empty()) {
    const std::size_t end = log.find('\n', start);
    lines.emplace_back(log, start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// A trimmed log is shown again from its kept lines.
void boundLog(Engine& engine, DownloadEntry& entry, bool shown) {
  // boundEntryLog stands first in the condition so that the stored log is trimmed even when it is
  // not on screen; only the reload of the view depends on shown.
  if (!boundEntryLog(entry, engine.messages, engine.locale.groupSeparator) || !shown) return;
  MainWindowView& view = engine.mainWindow;
  const bool follow = logViewShowsLastLine(view);
  view.setLogLines(splitLogText(entry.logText));
  if (follow) view.scrollLogToLastLine();
}

// A report's text shown in a log line or column, cut at a sane length.
std::string shownText(const Engine& engine, std::string_view text) {
  return cappedShownText(text, engine.messages, engine.locale.groupSeparator);
}

}  // namespace

// It asks the same lookup as processWorkerReport, so the two cannot disagree about a kind.
bool isActedOnKind(std::int32_t kind) { return findKindEffect(kind) != nullptr; }

ReportTarget routeReport(Engine& engine, std::int32_t downloadId, std::int32_t segmentIndex) {
  DownloadList& list = engine.list;
  const RowId top = list.findByDownloadId(downloadId);
  DownloadEntry* topEntry = list.entry(top);
  if (topEntry == nullptr) return {};
  const RowId active = list.activeRow();
  // Until the download is split, segmentIndex is ignored and the report goes to the top-level
  // entry.
  if (topEntry->segMode != segModeSplit) {
    return {topEntry, nullptr, top, noRow, active == top ? 1 : 0};
  }
  const RowId segment = list.findSegment(top, segmentIndex);
  DownloadEntry* segmentEntry = list.entry(segment);
  // A report for an unknown segment of a split download is dropped, not passed up to the top-level
  // entry.
  if (segmentEntry == nullptr) return {};
  // With the top-level row selected, shown is 0 here: a segment's lines reach the visible log only
  // while its own row is the active one.
  return {segmentEntry, topEntry, segment, top, active == segment ? 2 : 0};
}

void processWorkerReport(Engine& engine, const WorkerReport& report) {
  traceStep("report", report.kind, report.segmentIndex);
  const KindEffect* effect = findKindEffect(report.kind);
  if (effect == nullptr) return;
  const ReportTarget target =
    routeReport(engine, static_cast<std::int32_t>(report.downloadId), static_cast<std::int32_t>(report.segmentIndex));
  if (target.entry == nullptr) return;
  // A row that was stopped shows no speed and no time left, even when the pieces of
  // one arrive after the stop.
  if (target.entry->running == 0 && target.entry->finished == 0 && showsRateOrTimeLeft(report.kind)) return;
  ReportContext ctx{engine, target, report.reportText};
  // Steps run in their listed order on one shared context, so reordering them can change what
  // later steps read.
  for (const Step& step : effect->steps) applyStep(ctx, step);
}

void appendLogLine(Engine& engine, DownloadEntry& entry, std::string_view line, bool shown) {
  // line is only a view, so the shortened text needs an owner that lives to the end of the
  // function; declared inside the if, it would leave line dangling.
  std::string cut;
  if (line.size() > kMaxUncutTextBytes) line = cut = shownText(engine, line);
  // The flag, not an empty logText, tells whether the log has begun: after an empty first line,
  // adding "b" must give "\nb", two lines, and not "b".
  if (entry.logStarted == 0) {
    entry.logText.assign(line);
    entry.logStarted = 1;
  } else {
    entry.logText += '\n';
    entry.logText += line;
  }
  ++entry.logLines;
  if (shown) addVisibleLogLine(engine.mainWindow, line);
  // Trimming comes after the line has been added to the view, because it may reload the view from
  // logText, which already holds the line; the other way round it could appear twice.
  boundLog(engine, entry, shown);
}

void replaceLastLogLine(Engine& engine, DownloadEntry& entry, std::string_view line, bool shown) {
  std::string cut;
  if (line.size() > kMaxUncutTextBytes) line = cut = shownText(engine, line);
  if (shown) engine.mainWindow.removeLastLogLine();
  const std::size_t lastBreak = entry.logText.rfind('\n');
  if (lastBreak != std::string::npos) {
    // The break itself is kept: replacing the last line of "a\nb" with "c" shortens the text to
    // "a\n" and then makes it "a\nc".
    entry.logText.resize(lastBreak + 1);
    entry.logText += line;
  } else {
    entry.logText.assign(line);
    entry.logStarted = 1;
    ++entry.logLines;
  }
  if (shown) addVisibleLogLine(engine.mainWindow, line);
  boundLog(engine, entry, shown);
}

FinishedDownload finishedDownload(const DownloadEntry& entry, const DownloadEntry* parent) {
  // For a segment, the settings that choose the URL come from the top-level entry, while the saved
  // file and segment number come from the segment itself.
  const DownloadEntry& download = parent != nullptr ? *parent : entry;
  // The URL as entered; a download from a file of URLs names the one it fetched last.
  std::string url = download.useInputFile == 0 && !download.nodeName.empty() ? download.nodeName : entry.urlText;
  if (download.useInputFile != 0 && !download.jobLastUrl.empty()) url = download.jobLastUrl;
  FinishedDownload finished;
  finished.file = entry.savedFile;
  finished.url = urlWithoutCredentials(url);
  if (parent != nullptr) finished.segment = std::to_string(entry.segIndex);
  return finished;
}

void runCommandAfterDownload(Engine& engine, bool success, const FinishedDownload& download) {
  const ProgramSettings& settings = engine.settings;
  const bool enabled = (success ? settings.runAfterSuccess : settings.runAfterFailure) != 0;
  const std::string& command = success ? settings.successCommand : settings.failureCommand;
  // A missing hooks object is allowed and simply means that no command runs.
  if (enabled && !command.empty() && engine.hooks != nullptr) engine.hooks->runUserCommand(command, download);
}

void redrawRows(Engine& engine, RowId segmentRow, RowId topLevelRow) {
  // Only a flag is kept, not the rows, so many changes before the next redraw cost no more than
  // one.
  if (engine.settings.updateFrequency != 0) {
    engine.listNeedsRedraw = true;
    return;
  }
  if (segmentRow != noRow) engine.list.notifyRowChanged(segmentRow);
  // Unlike segmentRow, this row is not checked against noRow, so callers must pass a real one.
  engine.list.notifyRowChanged(topLevelRow);
}

void redrawTarget(Engine& engine, const ReportTarget& target) {
  // parentRow is noRow for a top-level target, so its own row has to go in as the top-level one.
  if (target.parent != nullptr) {
    redrawRows(engine, target.row, target.parentRow);
  } else {
    redrawRows(engine, noRow, target.row);
  }
}

void setColumn(Engine& engine, const ReportTarget& target, DownloadEntry& entry, std::string DownloadEntry::*column,
               std::string text, bool redraw) {
  // Only top-level entries can keep a column; for them the call ends here, without a redraw.
  if (target.parent == nullptr && jobKeepsColumn(entry, column)) return;
  std::string stored = text.size() > kMaxUncutTextBytes ? shownText(engine, text) : std::move(text);
  setEntryText(entry, column, std::move(stored), engine.settings.cutLongStrings != 0);
  if (redraw) redrawTarget(engine, target);
}

}  // namespace pullvex
