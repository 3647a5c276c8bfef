// SPDX-License-Identifier: GPL-3.0-or-later
// The segments of a split download: their start, restart and completion.
#include "engine/segments.h"

#include "core/download_entry.h"
#include "core/download_list.h"
#include "core/error_reporter.h"
#include "core/message_table.h"
#include "engine/download_state.h"
#include "engine/report_processing.h"
#include "engine/worker_launcher.h"

namespace pullvex {
namespace {

constexpr int kMsgWaiting = 84;
constexpr int kMsgStartedLog = 85;
constexpr int kMsgDownloaded = 153;
constexpr int kMsgDownloadFailed = 225;
constexpr int kMsgSegmentedFinished = 227;
constexpr int kMsgJoining = 228;
constexpr int kMsgDeleting = 229;
constexpr int kMsgEndedOk = 230;
constexpr int kMsgJoinFailed = 397;

HandshakeAnswer segmentAnswer(std::int32_t downloadId, const DownloadEntry& parent, std::int64_t first,
                              std::int64_t last, std::int32_t index) {
    HandshakeAnswer answer;
    answer.downloadId = downloadId;
    answer.mode = kModeSegment;
    answer.rangeFirst = first;
    answer.rangeLast = last;
    answer.segmentIndex = static_cast<std::uint32_t>(index);
    answer.proxyText = parent.proxyText;
    return answer;
}

void markLaunchFailed(Engine& engine, DownloadEntry& segment, const LaunchOutcome& outcome) {
    segment.running = 0;
    segment.finished = 1;
    segment.state = stateFailed;
    segment.workerTask = 0;
    segment.infoText = engine.messages.text(kMsgDownloadFailed);
    engine.errors.showErrorWindow("Could not start the download worker!\n" + outcome.failure);
}

bool validSegmentIndex(std::int32_t index) { return index >= 0 && index < maxSegments; }

}  // namespace

void planSegments(WorkerLauncher& launcher, DownloadEntry& parent, std::string_view lengthText) {
    Engine& engine = launcher.engine();
    const RowId parentRow = engine.list.findByDownloadId(parent.downloadId);
    if (parentRow == noRow || engine.list.entry(parentRow) != &parent) return;

    const std::int64_t total = parseLengthText(lengthText);
    std::int32_t count = parent.segCount;
    if (count < 1 || count > maxSegments) {
        count = 1;
        appendRowLog(engine, parentRow, "The number of segments is not a number from 1 to 999: one segment is used");
    }
    if (total >= 1 && total < count) {
        // Empty ranges would make workers ask for nothing: one byte per segment at most.
        count = static_cast<std::int32_t>(total);
        appendRowLog(engine, parentRow, "The file is shorter than its number of segments: " +
                                            std::to_string(count) + " segments are used");
    }
    parent.segCount = count;
    SegmentTables& tables = parent.ensureSegmentTables();
    const std::vector<SegmentRange> ranges = planSegmentRanges(total, count);
    for (std::int32_t i = 0; i < count; ++i) {
        tables.segRunning[static_cast<std::size_t>(i)] = 1;
        const SegmentRange& range = ranges[static_cast<std::size_t>(i)];
        (void)startSegment(launcher, i, range.first, range.last, parent, parent.downloadId, parentRow);
    }
    parent.segMode = segModeSplit;
}

RowId startSegment(WorkerLauncher& launcher, std::int32_t index, std::int64_t first, std::int64_t last,
                   DownloadEntry& parent, std::int32_t downloadId, RowId parentRow) {
    Engine& engine = launcher.engine();
    if (!validSegmentIndex(index)) return noRow;
    std::optional<PortServer> initPort = launcher.openInitPort();
    if (!initPort) return noRow;

    DownloadEntry templ;
    templ.infoText = engine.messages.text(kMsgWaiting);
    templ.urlText = parent.urlText;
    templ.nodeName = parent.urlText;
    templ.doneText = templ.timeText = templ.speedText = templ.typeText = templ.sizeText = "--";
    templ.commandLine = parent.commandLine;
    templ.running = 1;
    templ.state = stateWorking;
    templ.segFirst = first;
    templ.segLast = last;
    templ.segParentId = downloadId;

    const LaunchOutcome outcome = launcher.spawnAndHandshake(
        templ.commandLine, *initPort, segmentAnswer(downloadId, parent, first, last, index));
    initPort.reset();
    if (outcome.started) {
        templ.workerTask = outcome.workerPid;
        parent.ensureSegmentTables().segWorkerTask[static_cast<std::size_t>(index)] = outcome.workerPid;
    } else {
        markLaunchFailed(engine, templ, outcome);
    }
    templ.segMode = segModeSegment;
    templ.segIndex = index;
    templ.segLength = last - first;
    templ.downloadId = downloadId;

    const RowId row = engine.list.insertFromTemplate(templ, engine.messages, parentRow);
    if (!outcome.started) appendRowLog(engine, row, outcome.failure);
    return row;
}

void restartSegment(WorkerLauncher& launcher, RowId segmentRow, DownloadEntry& segment, DownloadEntry& parent,
                    RowId parentRow) {
    Engine& engine = launcher.engine();
    if (!validSegmentIndex(segment.segIndex)) return;
    std::optional<PortServer> initPort = launcher.openInitPort();
    if (!initPort) return;

    segment.logText += engine.messages.text(kMsgStartedLog);
    segment.logStarted = 1;
    segment.running = 1;
    segment.state = stateWorking;
    const auto index = static_cast<std::size_t>(segment.segIndex);
    SegmentTables& tables = parent.ensureSegmentTables();
    tables.segRunning[index] = 1;

    const LaunchOutcome outcome = launcher.spawnAndHandshake(
        segment.commandLine, *initPort,
        segmentAnswer(segment.segParentId, parent, segment.segFirst, segment.segLast, segment.segIndex));
    initPort.reset();
    segment.segMode = segModeSegment;
    if (outcome.started) {
        segment.finished = 0;
        segment.workerTask = outcome.workerPid;
        tables.segWorkerTask[index] = outcome.workerPid;
    } else {
        markLaunchFailed(engine, segment, outcome);
        appendRowLog(engine, segmentRow, outcome.failure);
    }
    engine.list.notifyRowChanged(segmentRow);
    engine.list.notifyRowChanged(parentRow);
}

namespace {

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
        if (sibling && sibling->badStatus == 1 && sibling->running == 0) {
            restartSegment(launcher, child, *sibling, parent, parentRow);
            return true;
        }
    }
    return false;
}

void finishParent(WorkerLauncher& launcher, DownloadEntry& segment, DownloadEntry& parent, RowId parentRow,
                  RowId segmentRow) {
    Engine& engine = launcher.engine();
    const MessageTable& messages = engine.messages;
    ReportTarget target;
    target.entry = &parent;
    target.row = parentRow;
    const bool shown = engine.list.activeRow() == segmentRow && segmentRow != noRow;

    setColumn(engine, target, parent, &DownloadEntry::doneText, parent.sizeText, false);
    setColumn(engine, target, parent, &DownloadEntry::timeText, segment.timeText, false);
    setColumn(engine, target, parent, &DownloadEntry::urlText, parent.urlText + messages.text(kMsgDownloaded), false);
    setColumn(engine, target, parent, &DownloadEntry::sizeText, messages.text(kMsgSegmentedFinished), true);

    const std::string name = joinedNameOf(parent.segTables->segFile[0]).substr(0, 4095);
    const int error = joinSegments(name, parent.segCount);
    if (error != 0) engine.errors.showErrorWindow(messages.text(kMsgJoinFailed));
    appendLogLine(engine, parent, messages.text(kMsgJoining), shown);
    appendLogLine(engine, parent, messages.text(kMsgDeleting), shown);
    appendLogLine(engine, parent, messages.text(kMsgEndedOk), shown);

    parent.finished = 1;
    parent.running = 0;
    parent.state = stateDone;
    redrawRows(engine, noRow, parentRow);
}

}  // namespace

void completeSegment(WorkerLauncher& launcher, DownloadEntry& segment, DownloadEntry& parent) {
    Engine& engine = launcher.engine();
    if (!validSegmentIndex(segment.segIndex)) return;
    const RowId parentRow = engine.list.findByDownloadId(parent.downloadId);
    if (parentRow == noRow) return;
    const RowId segmentRow = engine.list.findSegment(parentRow, segment.segIndex);

    SegmentTables& tables = parent.ensureSegmentTables();
    const auto index = static_cast<std::size_t>(segment.segIndex);
    tables.segRunning[index] = 0;
    tables.segFile[index] = segment.savedFile;

    bool anyRunning = anySegmentRunning(parent);
    if (segment.badStatus == 0 && restartOneBadSegment(launcher, parent, parentRow)) anyRunning = true;
    if (anyRunning) return;
    finishParent(launcher, segment, parent, parentRow, segmentRow);
}

}  // namespace pullvex
