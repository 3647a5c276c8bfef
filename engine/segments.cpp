// SPDX-License-Identifier: GPL-3.0-or-later
// The segments of a split download: their start, restart and completion.
#include "engine/segments.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <filesystem>
#include <system_error>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "core/error_reporter.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/engine_texts.h"
#include "engine/report_processing.h"
#include "engine/text_format.h"
#include "engine/worker_launcher.h"
#include "platform/step_trace.h"

namespace pullvex {
namespace {

// An index outside this range would reach past the per-segment tables, so startSegment,
// restartSegment and completeSegment return before changing anything when it fails.
bool validSegmentIndex(std::int32_t index) { return index >= 0 && index < maxSegments; }

}  // namespace

// The range and index come from the segment's own row, the proxy from its parent. The download id
// is the parent's, so segmentIndex is what tells the answers of two siblings apart.
HandshakeAnswer segmentAnswer(const DownloadEntry& parent, const DownloadEntry& segment) {
  HandshakeAnswer answer;
  answer.downloadId = segment.segParentId;
  answer.mode = kModeSegment;
  answer.rangeFirst = segment.segFirst;
  answer.rangeLast = segment.segLast;
  answer.segmentIndex = static_cast<std::uint32_t>(segment.segIndex);
  answer.proxyText = parent.proxyText;
  return answer;
}

// The row has to stop running before settleIdleParents is called, since a parent with a running
// child is left alone. The segRunning flag in the parent's table keeps its 1, which is how
// settleParent knows that this block is still to be fetched.
void stopQueuedSegment(Engine& engine, RowId row, DownloadEntry& segment) {
  segment.running = 0;
  segment.state = stateWaiting;
  setEntryText(segment, &DownloadEntry::infoText, engine.messages.text(msg::downloadProcessStopped),
               engine.settings.cutLongStrings != 0);
  engine.list.notifyRowChanged(row);
  settleIdleParents(engine);
}

void planSegments(WorkerLauncher& launcher, DownloadEntry& parent, std::string_view lengthText) {
  Engine& engine = launcher.engine();
  const RowId parentRow = engine.list.findByDownloadId(parent.downloadId);
  if (parentRow == noRow || engine.list.entry(parentRow) != &parent) return;
  traceStep("plan");

  const std::int64_t total = parseLengthText(lengthText);
  std::int32_t count = parent.segCount;
  if (count < 1 || count > maxSegments) {
    count = 1;
    appendRowLog(engine, parentRow, engine.messages.text(engineText::segmentCountInvalid));
  }
  if (total >= 1 && total < count) {
    // Empty ranges would make workers ask for nothing: one byte per segment at most.
    count = static_cast<std::int32_t>(total);
    appendRowLog(engine, parentRow,
                 engine.messages.text(engineText::fileShorterThanSegments) + std::to_string(count) +
                   engine.messages.countedText(engineText::segmentIsUsed, static_cast<std::uint64_t>(count)));
  }
  parent.segCount = count;
  parent.totalBytes = total;
  parent.segSplitSlots = 0;
  if (!parent.savedFile.empty()) removeBlocksPastPlan(parent.savedFile, count);
  launcher.forgetStartFailures(parent.downloadId);
  SegmentTables& tables = parent.ensureSegmentTables();
  if (parent.segProbeKeepsBlock == 1 && parent.workerTask > 0) {
    handOverToSegmentZero(launcher, parent, parentRow, total, count);
    parent.segMode = segModeSplit;
    traceStep("planned", 1);
    return;
  }
  const std::vector<SegmentRange> ranges = planSegmentRanges(total, count);
  for (std::int32_t i = 0; i < count; ++i) {
    tables.segRunning[static_cast<std::size_t>(i)] = 1;
    const SegmentRange& range = ranges[static_cast<std::size_t>(i)];
    (void)startSegment(launcher, i, range.first, range.last, parent, parent.downloadId, parentRow);
  }
  parent.segMode = segModeSplit;
  traceStep("planned", count);
}

RowId startSegment(WorkerLauncher& launcher, std::int32_t index, std::int64_t first, std::int64_t last,
                   DownloadEntry& parent, std::int32_t downloadId, RowId parentRow) {
  const RowId row = addSegmentRow(launcher.engine(), index, first, last, parent, downloadId, parentRow);
  if (row != noRow) launcher.queueSegmentStart(downloadId, index);
  return row;
}

RowId addSegmentRow(Engine& engine, std::int32_t index, std::int64_t first, std::int64_t last, DownloadEntry& parent,
                    std::int32_t downloadId, RowId parentRow) {
  if (!validSegmentIndex(index)) return noRow;

  DownloadEntry templ;
  setEntryText(templ, &DownloadEntry::infoText, engine.messages.text(msg::waiting),
               engine.settings.cutLongStrings != 0);
  setEntryText(templ, &DownloadEntry::urlText, parent.urlText, engine.settings.cutLongStrings != 0);
  templ.nodeName = parent.urlText;
  templ.doneText = templ.timeText = templ.speedText = templ.typeText = templ.sizeText = "--";
  templ.commandLine = segmentWorkerCommandLine(parent);
  templ.running = 1;
  templ.state = stateWorking;
  templ.segFirst = first;
  templ.segLast = last;
  templ.segParentId = downloadId;
  templ.segMode = segModeSegment;
  templ.segIndex = index;
  templ.segLength = last - first;
  templ.downloadId = downloadId;
  parent.ensureSegmentTables().segWorkerTask[static_cast<std::size_t>(index)] = 0;

  return engine.list.insertFromTemplate(templ, engine.messages, parentRow);
}

void handOverToSegmentZero(WorkerLauncher& launcher, DownloadEntry& parent, RowId parentRow, std::int64_t total,
                           std::int32_t count) {
  Engine& engine = launcher.engine();
  SegmentTables& tables = parent.ensureSegmentTables();
  parent.segCount = 1;
  tables.segRunning[0] = 1;
  const RowId row = addSegmentRow(engine, 0, 1, total, parent, parent.downloadId, parentRow);
  DownloadEntry* first = engine.list.entry(row);
  if (first == nullptr) return;
  // The probe's worker is segment 0's from here on; the parent keeps none of its own.
  first->workerTask = std::exchange(parent.workerTask, 0);
  tables.segWorkerTask[0] = first->workerTask;
  const std::vector<SegmentRange> plan = planSegmentRanges(total, count);
  if (count < 2 || !launcher.registry().moveSegmentEnd(first->workerTask, plan[0].last)) return;
  // The rest is planned once the worker has said where it ends (segmentLengthTaken).
  first->segCutAsked = plan[0].last;
  parent.segRestToPlan = count - 1;
}

void restartSegment(WorkerLauncher& launcher, RowId segmentRow, DownloadEntry& segment, DownloadEntry& parent,
                    RowId parentRow) {
  Engine& engine = launcher.engine();
  if (!validSegmentIndex(segment.segIndex)) return;

  segment.logText += engine.messages.text(msg::downloadProcessStartedPullvex);
  segment.logStarted = 1;
  segment.running = 1;
  segment.finished = 0;
  segment.state = stateWorking;
  segment.workerTask = 0;
  segment.segCutAsked = 0;  // a question to the earlier worker is void
  segment.segPace = segment.segPaceOriginMs = segment.segPaceOriginDone = 0;
  segment.segMode = segModeSegment;
  const auto index = static_cast<std::size_t>(segment.segIndex);
  SegmentTables& tables = parent.ensureSegmentTables();
  tables.segRunning[index] = 1;
  tables.segWorkerTask[index] = 0;
  if (parent.running == 0) {
    // The parent had given up waiting (no segment ran any more): it works again.
    ++engine.runningWorkers;
    parent.running = 1;
    parent.finished = 0;
    parent.state = stateWorking;
    setEntryText(parent, &DownloadEntry::infoText, engine.messages.text(msg::waiting),
                 engine.settings.cutLongStrings != 0);
  }
  launcher.forgetStartFailures(segment.segParentId);
  launcher.queueSegmentStart(segment.segParentId, segment.segIndex);
  engine.list.notifyRowChanged(segmentRow);
  engine.list.notifyRowChanged(parentRow);
}

namespace {

// A flag of 1 means that the block has not been completed, not that a worker is busy: a segment
// halted by stopQueuedSegment still counts. The tables must exist already, which completeSegment
// ensures before the call.
bool anySegmentRunning(const DownloadEntry& parent) {
  const SegmentTables& tables = *parent.segTables;
  for (std::int32_t i = 0; i < parent.segCount && i < maxSegments; ++i) {
    if (tables.segRunning[static_cast<std::size_t>(i)] == 1) return true;
  }
  return false;
}

// One sibling whose server answer was not usable starts again; true when one did.
bool restartOneBadSegment(WorkerLauncher& launcher, DownloadEntry& parent, RowId parentRow) {
  Engine& engine = launcher.engine();
  const std::vector<RowId> children = engine.list.children(parentRow);
  for (const RowId child : children) {
    DownloadEntry* sibling = engine.list.entry(child);
    // A sibling that is still running is passed over even with a bad status, since a restart would
    // queue a second worker for the same block.
    if (sibling && sibling->badStatus == 1 && sibling->running == 0) {
      // One restart per call: further bad siblings get their turn when another segment completes
      // with a usable answer.
      restartSegment(launcher, child, *sibling, parent, parentRow);
      return true;
    }
  }
  return false;
}

// The blocks in the file's order (a split-off segment's block follows the one it was cut
// from) with the planned length of each, from the segment rows into request; false when
// a segment has no row any more (its range is unknown, so its block cannot be checked).
bool planBlocks(Engine& engine, const DownloadEntry& parent, RowId parentRow, JoinRequest& request,
                std::int32_t& missing) {
  std::vector<std::pair<std::int64_t, std::int32_t>> order;  // first byte, index
  std::vector<std::int64_t> lengths;
  for (std::int32_t i = 0; i < parent.segCount && i < maxSegments; ++i) {
    const DownloadEntry* segment = engine.list.entry(engine.list.findSegment(parentRow, i));
    if (!segment) {
      missing = i;
      return false;
    }
    order.emplace_back(segment->segFirst, i);
    lengths.push_back(segment->segLast - segment->segFirst + 1);
  }
  std::sort(order.begin(), order.end());
  request.blockLengths.clear();
  request.blockIndexes.clear();
  for (const auto& [first, index] : order) {
    request.blockIndexes.push_back(index);
    request.blockLengths.push_back(lengths[static_cast<std::size_t>(index)]);
  }
  return !order.empty();
}

}  // namespace

// Linking block 0 as the output is safe only when no worker of this download can still
// write into it.
bool segmentWorkerAlive(const Engine& engine, const DownloadEntry& parent) {
  // Without a worker table or segment tables there is no worker id to look up, so the answer is
  // false.
  if (engine.workers == nullptr || !parent.segTables) return false;
  for (std::int32_t i = 0; i < parent.segCount && i < maxSegments; ++i) {
    const std::int32_t pid = parent.segTables->segWorkerTask[static_cast<std::size_t>(i)];
    // An id counts only while the worker table still contains it; the 0 written by startSegment
    // and restartSegment means that no worker is known for the slot.
    if (pid > 0 && engine.workers->contains(pid)) return true;
  }
  return false;
}

namespace {

// Carries the end of a join to finishParent, whether the join ran or prepareJoin refused it. In
// the second case output stays empty and only the outcome's error and the reason are filled.
struct JoinResult {
  JoinOutcome outcome;
  std::string output;
  bool renamed = false;  // the blocks' own name was taken: output is another one
  std::string reason;    // why it failed, for the log
};

std::string joinFailureReason(const MessageTable& messages, const JoinRequest& request, const JoinOutcome& outcome) {
  if (outcome.block < 0) return std::strerror(outcome.error);
  const std::string block = blockFileAt(request, static_cast<std::size_t>(outcome.block));
  if (outcome.error != EBADMSG) return block + ": " + std::strerror(outcome.error);
  const std::int64_t planned = request.blockLengths[static_cast<std::size_t>(outcome.block)];
  return block + messages.text(engineText::blockHolds) + std::to_string(outcome.blockSize) +
         messages.text(engineText::bytesInsteadOf) + std::to_string(planned);
}

// The join's request, taken from the rows: the blocks' name and planned lengths and
// whether block 0 may become the file; the output is chosen per attempt. Empty, with
// the reason in failure, when there is nothing to join.
std::optional<JoinRequest> prepareJoin(Engine& engine, DownloadEntry& parent, RowId parentRow, JoinResult& failure) {
  JoinRequest request;
  request.blockName = joinedNameOf(parent.segTables->segFile[0]).substr(0, 4095);
  if (request.blockName.empty()) {
    failure.outcome.error = EINVAL;
    failure.reason = engine.messages.text(engineText::noBlockFileReported);
    return std::nullopt;
  }
  std::int32_t missing = -1;
  if (!planBlocks(engine, parent, parentRow, request, missing)) {
    failure.outcome = {EINVAL, missing};
    failure.reason = engine.messages.text(engineText::segmentHasNoRow) + std::to_string(missing) +
                     engine.messages.text(engineText::segmentHasNoRowEnd);
    return std::nullopt;
  }
  request.mayLink = !segmentWorkerAlive(engine, parent);
  return request;
}

JoinResult resultOf(const MessageTable& messages, const JoinRequest& request, const JoinOutcome& outcome) {
  std::error_code noCwd;
  const std::filesystem::path absolute = std::filesystem::absolute(request.blockName, noCwd);
  // freeSegmentTarget returns an absolute, normalized path, so the blocks' name needs the same
  // form before the two are compared. A relative "a.iso" would otherwise look renamed although
  // nothing was.
  const std::string ownName = (noCwd ? std::filesystem::path(request.blockName) : absolute).lexically_normal();
  JoinResult result;
  result.outcome = outcome;
  result.output = request.output;
  result.renamed = request.output != ownName;
  if (outcome.error != 0) result.reason = joinFailureReason(messages, request, outcome);
  return result;
}

// The join has already appended and deleted the blocks by now, so the log lines about joining and
// deleting tell of work that is done.
void joinSucceeded(Engine& engine, DownloadEntry& parent, const ReportTarget& target, const JoinResult& joined,
                   bool shown) {
  const MessageTable& messages = engine.messages;
  setColumn(engine, target, parent, &DownloadEntry::sizeText, messages.text(msg::segmentedDownloadSuccessfullyFinished),
            true);
  appendLogLine(engine, parent, messages.text(msg::joiningSegments), shown);
  if (joined.renamed) appendLogLine(engine, parent, messages.text(msg::saving) + joined.output, shown);
  appendLogLine(engine, parent, messages.text(msg::deletingSegments), shown);
  appendLogLine(engine, parent, messages.text(msg::segmentedDownloadEndedOk), shown);
  setColumn(engine, target, parent, &DownloadEntry::infoText, messages.text(msg::downloadSuccessfullyFinished), true);
  // The name really written replaces the one planned: when a.iso was taken, the row points to
  // a.iso.1 from here on.
  parent.savedFile = joined.output;
  parent.shortFile = shortFileName(parent.savedFile, engine.settings.cutLongStrings != 0);
  parent.state = stateDone;
}

// A failed join is the download's failure: the blocks stay, and the log says where.
void joinFailed(Engine& engine, DownloadEntry& parent, const ReportTarget& target, const JoinResult& joined,
                bool shown) {
  const MessageTable& messages = engine.messages;
  engine.errors.showErrorWindow(messages.text(msg::failJoinSegments));
  setColumn(engine, target, parent, &DownloadEntry::infoText, messages.text(msg::segmentedDownloadFailed), true);
  const std::string blockName = joinedNameOf(parent.segTables->segFile[0]);
  appendLogLine(engine, parent, messages.text(msg::joiningSegments), shown);
  appendLogLine(engine, parent, messages.text(msg::failJoinSegments) + ": " + joined.reason, shown);
  // The name is empty when segment 0 reported no block file, and then there is no range of files
  // to tell the user about. With 4 segments the line runs from .block.0 to .block.3.
  if (!blockName.empty()) {
    appendLogLine(engine, parent,
                  messages.text(engineText::segmentsKeptIn) + segmentFileName(blockName, 0) +
                    messages.text(engineText::segmentsKeptTo) + segmentFileName(blockName, parent.segCount - 1),
                  shown);
  }
  appendLogLine(engine, parent, messages.text(msg::segmentedDownloadFailed), shown);
  parent.state = stateFailed;
}

void finishParent(WorkerLauncher& launcher, DownloadEntry& parent, RowId parentRow, const JoinResult& joined) {
  Engine& engine = launcher.engine();
  const MessageTable& messages = engine.messages;
  ReportTarget target;
  target.entry = &parent;
  target.row = parentRow;
  // The parent's lines belong in the parent's log, on screen while its row is selected.
  const bool shown = engine.list.activeRow() == parentRow;

  traceStep("joined", joined.outcome.error);
  if (joined.outcome.error == 0) {
    setColumn(engine, target, parent, &DownloadEntry::urlText, parent.urlText + messages.text(msg::downloaded), false);
    joinSucceeded(engine, parent, target, joined, shown);
  } else {
    joinFailed(engine, parent, target, joined, shown);
  }
  // The sum of the segments' last speeds would stay frozen in a row that no longer moves.
  parent.segTables->segSpeed.fill(0);
  setColumn(engine, target, parent, &DownloadEntry::speedText, "--", false);
  if (parent.running == 1) --engine.runningWorkers;
  parent.finished = 1;
  parent.running = 0;
  redrawRows(engine, noRow, parentRow);
  runCommandAfterDownload(engine, joined.outcome.error == 0, finishedDownload(parent, nullptr));
  traceStep("finished", parent.state);
}

}  // namespace

void completeSegment(WorkerLauncher& launcher, DownloadEntry& segment, DownloadEntry& parent) {
  Engine& engine = launcher.engine();
  if (!validSegmentIndex(segment.segIndex)) return;
  const RowId parentRow = engine.list.findByDownloadId(parent.downloadId);
  if (parentRow == noRow) return;

  SegmentTables& tables = parent.ensureSegmentTables();
  const auto index = static_cast<std::size_t>(segment.segIndex);
  tables.segRunning[index] = 0;
  tables.segFile[index] = segment.savedFile;

  // Asked to end earlier, it got to its end first: the place its rest was to take is free.
  if (std::exchange(segment.segCutAsked, 0) != 0) ++parent.segSplitSlots;
  parent.segRestToPlan = 0;  // segment 0 got to the end itself
  bool anyRunning = anySegmentRunning(parent);
  if (segment.badStatus == 0 && restartOneBadSegment(launcher, parent, parentRow)) anyRunning = true;
  if (segment.badStatus == 0 && anyRunning) splitSlowSegment(launcher, parent, parentRow, segment);
  if (anyRunning) return;
  if (segmentWorkerAlive(engine, parent)) {
    launcher.joinWhenWorkersEnded(parent.downloadId, segment.timeText);
    return;
  }
  joinFinishedDownload(launcher, parent, parentRow, segment.timeText);
}

// Prepares the join from the rows and hands it to the launcher; endJoin takes the outcome. The
// output is chosen with a block count of 0 because this download's own blocks lie beside the
// target: counting them as occupied would push the file to another name.
void joinFinishedDownload(WorkerLauncher& launcher, DownloadEntry& parent, RowId parentRow,
                          const std::string& timeText) {
  Engine& engine = launcher.engine();
  ReportTarget target;
  target.entry = &parent;
  target.row = parentRow;
  // The size has to be copied now, since joinSucceeded later overwrites sizeText with a message.
  setColumn(engine, target, parent, &DownloadEntry::doneText, parent.sizeText, false);
  setColumn(engine, target, parent, &DownloadEntry::timeText, timeText, false);
  traceStep("join");
  JoinResult failure;
  std::optional<JoinRequest> request = prepareJoin(engine, parent, parentRow, failure);
  if (!request) {
    finishParent(launcher, parent, parentRow, failure);
    return;
  }
  // Into the blocks' own name, or the next free one when that is taken.
  request->output = freeSegmentTarget(engine, &parent, request->blockName, 0);
  // Attempts are numbered from 1, and endJoin relies on that for its limit. The request is moved
  // away here and must not be read afterwards.
  launcher.runJoin(parent.downloadId, std::move(*request), 1);
}

// A free name can be taken between its choice and the join, which then reports EEXIST. A new name
// is chosen after the first and the second attempt; a third EEXIST ends the download as failed, as
// any other error does at once.
void endJoin(WorkerLauncher& launcher, DownloadEntry& parent, RowId parentRow, JoinRequest request,
             const JoinOutcome& outcome, int attempt) {
  constexpr int kAttempts = 3;
  if (outcome.error == EEXIST && attempt < kAttempts) {
    // That name was taken just now (another download may have saved a file of it).
    request.output = freeSegmentTarget(launcher.engine(), &parent, request.blockName, 0);
    launcher.runJoin(parent.downloadId, std::move(request), attempt + 1);
    return;
  }
  finishParent(launcher, parent, parentRow, resultOf(launcher.engine().messages, request, outcome));
}

namespace {

// Whether the segment of index i has failed or is gone: either way the parent cannot
// finish without the user.
bool segmentLost(Engine& engine, RowId parentRow, std::int32_t index) {
  const DownloadEntry* segment = engine.list.entry(engine.list.findSegment(parentRow, index));
  // A segment that was only stopped keeps its row and is in stateWaiting, so it is not lost.
  return segment == nullptr || segment->state == stateFailed;
}

void settleParent(Engine& engine, RowId parentRow, DownloadEntry& parent) {
  for (const RowId child : engine.list.children(parentRow)) {
    const DownloadEntry* segment = engine.list.entry(child);
    if (segment && segment->running == 1) return;
  }
  SegmentTables& tables = *parent.segTables;
  bool pending = false;
  bool lost = false;
  for (std::int32_t i = 0; i < parent.segCount && i < maxSegments; ++i) {
    if (tables.segRunning[static_cast<std::size_t>(i)] != 1) continue;
    pending = true;
    lost = lost || segmentLost(engine, parentRow, i);
  }
  if (!pending) return;  // every segment succeeded: the join has finished the parent

  tables.segSpeed.fill(0);
  const bool speedShown = parent.speedText != "--";
  parent.speedText = "--";
  const bool wasWorking = parent.running == 1 || parent.state == stateWorking;
  if (wasWorking) {
    // finished stays 0: the parent still waits for its missing segments, which Start
    // on the parent or on a segment fetches.
    if (parent.running == 1) --engine.runningWorkers;
    parent.running = 0;
    parent.state = lost ? stateFailed : stateWaiting;
    ReportTarget target;
    target.entry = &parent;
    target.row = parentRow;
    const std::string info = engine.messages.text(lost ? msg::segmentedDownloadFailed : msg::downloadProcessStopped);
    setColumn(engine, target, parent, &DownloadEntry::infoText, info, false);
    appendLogLine(engine, parent, info, engine.list.activeRow() == parentRow);
    // The whole download has failed, once, besides each segment that did.
    if (lost) runCommandAfterDownload(engine, false, finishedDownload(parent, nullptr));
  }
  if (wasWorking || speedShown) redrawRows(engine, noRow, parentRow);
}

}  // namespace

// Gathers the rows first and looks each entry up again before settling it, so no entry pointer is
// kept while another parent's columns, log and rows are being changed.
void settleIdleParents(Engine& engine) {
  std::vector<RowId> parents;
  for (const RowId row : engine.list.children(noRow)) {
    const DownloadEntry* entry = engine.list.entry(row);
    // Parents that are still probing have no planned blocks to judge, and those ended by
    // finishParent have finished set. The test for tables is needed because settleParent
    // dereferences them unchecked.
    if (entry && entry->segMode == segModeSplit && entry->finished == 0 && entry->hasSegmentTables())
      parents.push_back(row);
  }
  for (const RowId row : parents) {
    if (DownloadEntry* parent = engine.list.entry(row)) settleParent(engine, row, *parent);
  }
}

}  // namespace pullvex
