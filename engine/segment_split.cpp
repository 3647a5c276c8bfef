// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a slow segment's end forward and starting a new segment for the rest.
//
// Real connections run at unequal speeds; with fixed ranges the download ends when its
// slowest connection does. So when a segment ends, the running segment that would take
// longest to finish is asked to stop earlier, at the point where it and one new worker
// would finish together, and the new worker takes the rest: the download keeps as many
// connections busy as it was planned with. The worker answers with its length report,
// which is what counts: it may have got past the point asked for, and then keeps what
// it holds; a worker that got to its end first answers with its old length or not at
// all (its success or failure closes the question). Every place that frees up goes to
// the longest rest, a new piece's as well: a rest that a fresh connection takes slowly
// is split again by the next one to finish, down to pieces not worth a worker.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <unistd.h>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "engine/download_state.h"
#include "engine/segments.h"
#include "engine/worker_launcher.h"
#include "platform/step_trace.h"

namespace pullvex {
namespace {

// What a new worker needs before its first byte (start, handshake, request), about.
constexpr double kStartSeconds = 0.05;
// A split must bring the slow segment's end this much time closer, and leave each piece
// this many bytes: a new worker costs its start, and each piece one more block to join.
constexpr double kMinSecondsSaved = 2 * kStartSeconds;
constexpr std::int64_t kMinPieceBytes = 64 * 1024;
// A worker reports its progress about five times a second: it is that far ahead.
constexpr double kReportLagSeconds = 0.2;

// A segment not measured yet is taken to run at the download's average pace: a new
// piece is worth splitting again as soon as its worker can be asked, and a wrong guess
// is mended by the next split once its own pace is known.
SegmentPace paceOf(const DownloadEntry& segment, const SegmentTables& tables, double averagePace) {
  const auto index = static_cast<std::size_t>(segment.segIndex);
  SegmentPace pace;
  pace.first = segment.segFirst;
  pace.last = segment.segLast;
  pace.done = tables.segDone[index];
  pace.bytesPerSecond = segment.segPace > 0 ? static_cast<double>(segment.segPace) : averagePace;
  return pace;
}

// Running, with a worker that has reported bytes (its handler is in place) and no
// question open.
bool mayBeSplit(const DownloadEntry& segment, const SegmentTables& tables) {
  if (segment.running != 1 || segment.state != stateWorking || segment.workerTask <= 0 || segment.segCutAsked != 0)
    return false;
  if (segment.segIndex < 0 || segment.segIndex >= maxSegments) return false;
  const auto index = static_cast<std::size_t>(segment.segIndex);
  return tables.segRunning[index] == 1 && tables.segDone[index] > 0;
}

double secondsLeft(const SegmentPace& pace) {
  const std::int64_t rest = pace.last - pace.first + 1 - pace.done;
  return pace.bytesPerSecond > 0 ? static_cast<double>(rest) / pace.bytesPerSecond : 0.0;
}

// Questions open: each takes an index for its rest once answered.
std::int32_t openCuts(Engine& engine, RowId parentRow) {
  std::int32_t open = 0;
  for (const RowId child : engine.list.children(parentRow)) {
    const DownloadEntry* segment = engine.list.entry(child);
    if (segment != nullptr && segment->running == 1 && segment->segCutAsked != 0) ++open;
  }
  return open;
}

// Whether the parent may ask one of its segments now: it runs, has a place for one more
// segment, and segment 0 is not still to say where it ends (the plan waits for that).
// Several segments may be asked at once, one question each.
bool mayAsk(Engine& engine, DownloadEntry& parent, RowId parentRow) {
  return parent.running == 1 && parent.hasSegmentTables() && parent.segRestToPlan == 0 &&
         parent.segCount + openCuts(engine, parentRow) < maxSegments;
}

double averageSpeed(Engine& engine, RowId parentRow) {
  double sum = 0;
  int running = 0;
  for (const RowId child : engine.list.children(parentRow)) {
    const DownloadEntry* segment = engine.list.entry(child);
    if (!segment || segment->running != 1 || segment->segPace <= 0) continue;
    sum += static_cast<double>(segment->segPace);
    ++running;
  }
  return running > 0 ? sum / running : 0.0;
}

// Asks segment's worker to end where it and a new worker at newSpeed would finish
// together; true when the question went out.
bool askToEndEarlier(WorkerLauncher& launcher, const SegmentPace& pace, DownloadEntry& segment, DownloadEntry& parent,
                     double newSpeed) {
  const std::optional<std::int64_t> end = movedSegmentEnd(pace, std::max(newSpeed, pace.bytesPerSecond));
  if (!end || !launcher.registry().moveSegmentEnd(segment.workerTask, *end)) return false;
  segment.segCutAsked = *end;
  --parent.segSplitSlots;
  traceStep("cut asked", segment.segIndex, *end);
  return true;
}

// A free place goes to the rest of the segment that would take longest to finish, when
// that rest is worth another worker at newSpeed (0: the average pace).
void askLongestSegment(WorkerLauncher& launcher, DownloadEntry& parent, RowId parentRow, double newSpeed) {
  Engine& engine = launcher.engine();
  if (!mayAsk(engine, parent, parentRow)) return;
  const SegmentTables& tables = *parent.segTables;
  const double average = averageSpeed(engine, parentRow);
  DownloadEntry* longest = nullptr;
  SegmentPace longestPace;
  double mostSeconds = 0;
  for (const RowId child : engine.list.children(parentRow)) {
    DownloadEntry* segment = engine.list.entry(child);
    if (!segment || !mayBeSplit(*segment, tables)) continue;
    const SegmentPace pace = paceOf(*segment, tables, average);
    const double left = secondsLeft(pace);
    if (left > mostSeconds) {
      longest = segment;
      longestPace = pace;
      mostSeconds = left;
    }
  }
  if (longest == nullptr) return;
  (void)askToEndEarlier(launcher, longestPace, *longest, parent, std::max(newSpeed, average));
}

}  // namespace

std::optional<std::int64_t> movedSegmentEnd(const SegmentPace& pace, double newSpeed) {
  const double speed = pace.bytesPerSecond;
  if (speed <= 0 || newSpeed <= 0) return std::nullopt;
  const auto ahead = static_cast<std::int64_t>(speed * kReportLagSeconds);
  const std::int64_t position = pace.first + pace.done + ahead;  // its next byte, about
  const std::int64_t rest = pace.last - position + 1;
  if (rest < kMinPieceBytes) return std::nullopt;
  // kept / speed = kStartSeconds + (rest - kept) / newSpeed
  const double kept = (kStartSeconds * speed * newSpeed + static_cast<double>(rest) * speed) / (newSpeed + speed);
  // Less than a piece to keep: the new worker takes all of the rest.
  const std::int64_t keptBytes =
    kept < static_cast<double>(kMinPieceBytes) ? 0 : std::min(static_cast<std::int64_t>(kept), rest - kMinPieceBytes);
  const double before = static_cast<double>(rest) / speed;
  const double after =
    std::max(static_cast<double>(keptBytes) / speed, kStartSeconds + static_cast<double>(rest - keptBytes) / newSpeed);
  if (before - after < kMinSecondsSaved) return std::nullopt;
  // Handing all over, it is asked to end at the bytes it has reported: on a server that
  // sends in bursts it may be waiting for the next one, and it keeps what it holds.
  if (keptBytes == 0) return pace.first + pace.done - 1;
  return position + keptBytes - 1;
}

void splitSlowSegment(WorkerLauncher& launcher, DownloadEntry& parent, RowId parentRow, const DownloadEntry& ended) {
  ++parent.segSplitSlots;
  askLongestSegment(launcher, parent, parentRow, static_cast<double>(ended.segPace));
}

void measureSegmentPace(const Engine& engine, DownloadEntry& segment) {
  // The first bytes of a connection come at the pace of its buffers: the measure
  // starts at the first report and moves on every few seconds, to follow changes.
  constexpr std::int64_t kShortestMs = 150;
  constexpr std::int64_t kLongestMs = 3000;
  const std::int64_t now = engine.clock.nowMilliseconds();
  const std::int64_t elapsed = now - segment.segPaceOriginMs;
  if (segment.segPaceOriginMs == 0 || segment.doneBytes < segment.segPaceOriginDone) {
    segment.segPaceOriginMs = now;
    segment.segPaceOriginDone = segment.doneBytes;
    return;
  }
  if (elapsed < kShortestMs) return;
  segment.segPace = (segment.doneBytes - segment.segPaceOriginDone) * 1000 / elapsed;
  if (elapsed >= kLongestMs) {
    segment.segPaceOriginMs = now;
    segment.segPaceOriginDone = segment.doneBytes;
  }
}

void offerSplitSlot(WorkerLauncher& launcher, DownloadEntry& segment, DownloadEntry& parent) {
  Engine& engine = launcher.engine();
  if (!parent.hasSegmentTables() || segment.segPace <= 0 || !mayBeSplit(segment, *parent.segTables)) return;
  // Only a rest worth a split at its own pace starts the look for the longest.
  const SegmentPace pace = paceOf(segment, *parent.segTables, 0);
  if (!movedSegmentEnd(pace, pace.bytesPerSecond)) return;
  const RowId parentRow = engine.list.findByDownloadId(parent.downloadId);
  if (parentRow != noRow) askLongestSegment(launcher, parent, parentRow, 0);
}

void segmentLengthTaken(WorkerLauncher& launcher, DownloadEntry& segment, DownloadEntry& parent, std::int64_t length) {
  Engine& engine = launcher.engine();
  const bool asked = segment.segCutAsked != 0;
  segment.segCutAsked = 0;
  const std::int64_t newLast = segment.segFirst + length - 1;
  const RowId parentRow = engine.list.findByDownloadId(parent.downloadId);
  const bool shortened = length >= 1 && newLast < segment.segLast;
  if (segment.segIndex == 0 && parent.segRestToPlan > 0) {
    const std::int32_t pieces = std::exchange(parent.segRestToPlan, 0);
    if (!shortened || parentRow == noRow) return;  // segment 0 takes the whole file
    const std::int64_t total = segment.segLast;
    segment.segLast = newLast;
    segment.segLength = newLast - segment.segFirst;
    engine.list.notifyRowChanged(engine.list.findSegment(parentRow, 0));
    planRestAfterSegmentZero(launcher, parent, parentRow, newLast, total, pieces);
    return;
  }
  if (!shortened || !parent.hasSegmentTables() || parentRow == noRow || parent.segCount >= maxSegments) {
    if (asked) ++parent.segSplitSlots;  // the place is free again
    return;
  }

  const std::int64_t restFirst = newLast + 1;
  const std::int64_t restLast = segment.segLast;
  segment.segLast = newLast;
  segment.segLength = newLast - segment.segFirst;
  engine.list.notifyRowChanged(engine.list.findSegment(parentRow, segment.segIndex));

  const std::int32_t index = parent.segCount++;
  SegmentTables& tables = parent.ensureSegmentTables();
  const auto place = static_cast<std::size_t>(index);
  tables.segRunning[place] = 1;
  tables.segDone[place] = 0;
  tables.segSpeed[place] = 0;
  tables.segFile[place].clear();
  // A block of that name is left from an earlier run of this download, with other bytes.
  if (!parent.savedFile.empty()) (void)::unlink(segmentFileName(parent.savedFile, index).c_str());
  (void)startSegment(launcher, index, restFirst, restLast, parent, parent.downloadId, parentRow);
  traceStep("split", segment.segIndex, index);
}

void removeBlocksPastPlan(const std::string& name, std::int32_t planned) {
  for (std::int32_t index = std::max(planned, 0); index < maxSegments; ++index)
    (void)::unlink(segmentFileName(name, index).c_str());
}

void planRestAfterSegmentZero(WorkerLauncher& launcher, DownloadEntry& parent, RowId parentRow, std::int64_t firstLast,
                              std::int64_t total, std::int32_t pieces) {
  const std::vector<SegmentRange> plan = planSegmentRanges(total, pieces + 1);
  std::vector<SegmentRange> rest(plan.begin() + 1, plan.end());
  const bool asPlanned = plan[0].last == firstLast;
  if (!asPlanned) {
    // Segment 0 went past its planned end: the rest is cut anew, so the blocks of an
    // earlier run, begun at the planned starts, would not fit.
    const std::int64_t left = total - firstLast;
    rest = planSegmentRanges(left, static_cast<std::int32_t>(std::min<std::int64_t>(pieces, left)));
    for (SegmentRange& range : rest) {
      range.first += firstLast;
      range.last += firstLast;
    }
  }
  SegmentTables& tables = parent.ensureSegmentTables();
  for (const SegmentRange& range : rest) {
    const std::int32_t index = parent.segCount++;
    const auto place = static_cast<std::size_t>(index);
    tables.segRunning[place] = 1;
    tables.segDone[place] = 0;
    tables.segSpeed[place] = 0;
    if (!asPlanned && !parent.savedFile.empty()) (void)::unlink(segmentFileName(parent.savedFile, index).c_str());
    (void)startSegment(launcher, index, range.first, range.last, parent, parent.downloadId, parentRow);
  }
  traceStep("planned", parent.segCount);
}

}  // namespace pullvex
