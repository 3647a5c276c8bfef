// SPDX-License-Identifier: GPL-3.0-or-later
// Segmented downloads: the plan that cuts a length into equal byte ranges, the start
// and restart of one segment worker, the parent's completion, and the join of the
// block files ("<name>.block.<i>") into the target file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/download_list.h"
#include "engine/init_handshakes.h"
#include "worker_shared/option_parser.h"

namespace pullvex {

struct JoinRequest;
struct JoinOutcome;

class WorkerLauncher;
struct DownloadEntry;
struct Engine;

// The join copies in blocks of this size into one output that stays open.
inline constexpr std::size_t kJoinBlockSize = 1 << 20;

// One segment's byte range, counted from 1, both ends inclusive.
struct SegmentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  friend bool operator==(const SegmentRange&, const SegmentRange&) = default;
};

// The number-of-segments text of a profile as a count 1..999; empty for "", "0", a
// text with other characters than digits, or a number above 999.
[[nodiscard]] std::optional<std::int32_t> parseSegmentCount(std::string_view text);
// The total length of a length report: its digits, "," skipped ("1,000" is 1000); the
// value stops at the first other character and saturates instead of overflowing.
[[nodiscard]] std::int64_t parseLengthText(std::string_view text);
// Equal ranges of total / count bytes; the last range takes the remainder.
// 1000 in 3: 1-333, 334-666, 667-1000. count must be 1..999.
[[nodiscard]] std::vector<SegmentRange> planSegmentRanges(std::int64_t total, std::int32_t count);
// name + ".block." + index.
[[nodiscard]] std::string segmentFileName(std::string_view name, std::int32_t index);
// The joined name of segment 0's file ("file.zip.block.0" gives "file.zip"); empty
// when the name does not end in ".block.0".
[[nodiscard]] std::string joinedNameOf(std::string_view segmentZeroFile);

// Length report of a probe: plans the parent's segCount ranges and starts one worker
// per range as child rows, then sets segModeSplit. A segCount outside 1..999 falls back
// to one segment, and more segments than bytes to one per byte, each with a log line.
void planSegments(WorkerLauncher& launcher, DownloadEntry& parent, std::string_view lengthText);
// Adds the row of segment index as the last child of parentRow and queues the start of
// its worker (handshake mode 20 with the range). Returns the new row. A worker that
// fails to start or to hand-shake leaves its row failed.
RowId startSegment(WorkerLauncher& launcher, std::int32_t index, std::int64_t first, std::int64_t last,
                   DownloadEntry& parent, std::int32_t downloadId, RowId parentRow);
// The row alone, its worker to be started by the caller.
RowId addSegmentRow(Engine& engine, std::int32_t index, std::int64_t first, std::int64_t last, DownloadEntry& parent,
                    std::int32_t downloadId, RowId parentRow);
// Length report of a probe whose worker goes on as segment 0: its row takes that worker
// with the whole file as its range, and the worker is asked to end where the plan's
// first range does; the other segments start once it has answered.
void handOverToSegmentZero(WorkerLauncher& launcher, DownloadEntry& parent, RowId parentRow, std::int64_t total,
                           std::int32_t count);
// Segment 0's worker (the probe's) answered that it ends at firstLast: the other pieces
// of the plan of count segments start.
void planRestAfterSegmentZero(WorkerLauncher& launcher, DownloadEntry& parent, RowId parentRow, std::int64_t firstLast,
                              std::int64_t total, std::int32_t pieces);
// Queues a new worker for an existing segment row with the segment's own range.
void restartSegment(WorkerLauncher& launcher, RowId segmentRow, DownloadEntry& segment, DownloadEntry& parent,
                    RowId parentRow);
// Success of a segment, after its own success handling: marks it done in the parent,
// restarts one sibling whose server answer was not usable, or, when none runs any more,
// joins the block files and finishes the parent. While a worker of the download is still
// alive (each ends just after its final report), the join waits for it: block 0 then
// becomes the file without a copy.
void completeSegment(WorkerLauncher& launcher, DownloadEntry& segment, DownloadEntry& parent);
// The join of a download whose segments have all succeeded: the copying runs on a
// thread (WorkerLauncher::runJoin), so the window stays live; endJoin takes its outcome.
// timeText is the last segment's Time.
void joinFinishedDownload(WorkerLauncher& launcher, DownloadEntry& parent, RowId parentRow,
                          const std::string& timeText);
// The outcome of attempt (from 1) of a join: a name that was taken just now is tried
// again with the next free one a few times; else the download ends joined or failed.
void endJoin(WorkerLauncher& launcher, DownloadEntry& parent, RowId parentRow, JoinRequest request,
             const JoinOutcome& outcome, int attempt);
// A slow connection must not hold the download. When a segment ends while another one
// still has a long way to go at its speed, that one's worker is asked to end earlier
// (kSegmentCutSignal); its answer (a length report, segmentLengthTaken) moves the row's
// end and starts a new segment for the rest, a block of its own that the join puts
// right after the shortened one.
struct SegmentPace {
  std::int64_t first = 0;  // the range, from 1, inclusive
  std::int64_t last = 0;
  std::int64_t done = 0;      // bytes in its block
  double bytesPerSecond = 0;  // its speed now
};
// Where a running segment should end instead so that it and a new worker at newSpeed
// (bytes per second) would finish together; none when its rest is too short in bytes
// or in time to be worth another worker. With less than a piece's worth to keep, the
// new worker takes all of the rest: the end asked for is the last byte reported.
[[nodiscard]] std::optional<std::int64_t> movedSegmentEnd(const SegmentPace& pace, double newSpeed);
// After the success of ended, its place is free: the running segment with the longest
// time left is asked to end earlier, when that is worth it; else the place waits for a
// segment whose speed report shows it worth it (offerSplitSlot). Several segments may
// be asked at once, each once until it answers.
void splitSlowSegment(WorkerLauncher& launcher, DownloadEntry& parent, RowId parentRow, const DownloadEntry& ended);
// Speed report of a segment: its pace (segPace) as the engine measures it.
void measureSegmentPace(const Engine& engine, DownloadEntry& segment);
void offerSplitSlot(WorkerLauncher& launcher, DownloadEntry& segment, DownloadEntry& parent);
// A segment's worker reported the length it fetches: when shorter than the row's range,
// the row ends there and a new segment takes the rest.
void segmentLengthTaken(WorkerLauncher& launcher, DownloadEntry& segment, DownloadEntry& parent, std::int64_t length);

// The blocks name.block.<planned> .. name.block.998: pieces split off in an earlier run
// of the download, which a new plan fetches again (its own splits reuse those names).
void removeBlocksPastPlan(const std::string& name, std::int32_t planned);

// Whether a worker of one of the parent's segments has not been reaped yet.
[[nodiscard]] bool segmentWorkerAlive(const Engine& engine, const DownloadEntry& parent);

// What a segment's worker is told in its handshake.
[[nodiscard]] HandshakeAnswer segmentAnswer(const DownloadEntry& parent, const DownloadEntry& segment);
// A segment whose start waited while its download was stopped: it stays stopped.
void stopQueuedSegment(Engine& engine, RowId row, DownloadEntry& segment);

// A stored command line taken apart once per launch: the worker's arguments (without the
// stored worker path), and the options they give the worker, as the worker reads them.
struct WorkerCommand {
  bool empty = true;  // no words at all
  std::vector<std::string> arguments;
  std::optional<worker::WorkerOptions> options;  // none when the worker would refuse them
};
[[nodiscard]] WorkerCommand workerCommandOf(const std::string& commandLine);

// Start of a segmented download: the file a plain download of these options would save
// (its -O, else the name from the URL under -P), as an absolute path; empty when they
// name no single URL that way (an input file, "-O -").
[[nodiscard]] std::string plainTargetOf(const worker::WorkerOptions& options);
[[nodiscard]] std::string plainTargetOf(const std::string& commandLine);
// The first of wanted, wanted.1, wanted.2, ... that no file or block file
// (<name>.block.<i>, i < blockCount) occupies and that no other download of the list
// (any row but self) is writing or still assembling. wanted when none is free. With
// blockCount above 0, self's own earlier target of that series is kept while no file
// and no other row has it: the blocks there are self's, to be continued.
[[nodiscard]] std::string freeSegmentTarget(Engine& engine, const DownloadEntry* self, const std::string& wanted,
                                            std::int32_t blockCount);
// The command line of the probe and the segments: the parent's, with its chosen target
// (the parent's savedFile) as the output name, so that block and joined names are its
// own; the parent's command line as it is when no target was chosen.
[[nodiscard]] std::string segmentCommandLine(const DownloadEntry& parent);
// A segment worker's: the probe's, with the file's length and version as the probe found
// them, so that every range comes from that one version.
[[nodiscard]] std::string segmentWorkerCommandLine(const DownloadEntry& parent);

// Event loop, after ended workers were reaped: a split download none of whose segments
// runs any more while one is still missing leaves the working state (failed when a
// segment failed or lost its row, else stopped) and shows no speed.
void settleIdleParents(Engine& engine);

// What the join puts together: the blocks blockName.block.<k> in the file's order, the
// block at place i holding exactly blockLengths[i] bytes, into output (which may be
// blockName itself). Block 0 always comes first.
struct JoinRequest {
  std::string blockName;
  std::vector<std::int64_t> blockLengths;
  // The block index of each place; empty: place i holds block i (a download never split
  // further than its plan).
  std::vector<std::int32_t> blockIndexes;
  std::string output;
  // Block 0 may become the output under a second name (no copy): only when nothing
  // writes to block 0 any more.
  bool mayLink = false;
};

// The file of the block at place in the request's order.
[[nodiscard]] std::string blockFileAt(const JoinRequest& request, std::size_t place);

// The error of a join (errno values, 0 for success) and the block it concerns.
struct JoinOutcome {
  int error = 0;
  std::int32_t block = -1;      // its place in the request's order; -1: none in particular
  std::int64_t blockSize = -1;  // EBADMSG: the size that block has
};

// The checked join. Before anything is written, every block must exist as a regular file
// of exactly its planned length (else EBADMSG or the lstat errno, with the block);
// EEXIST when output already exists; EINVAL for empty names or no blocks. After a
// failure the incomplete output is removed and every block stays as it was; after
// success the blocks are deleted.
[[nodiscard]] JoinOutcome joinBlocks(const JoinRequest& request);

// The join without planned lengths (each block is taken as it is), into name itself,
// block 0 linked where the file system allows. Error codes as joinBlocks: EINVAL for an
// empty name or a count of 0, EEXIST when name already exists (nothing is written, the
// block files stay), ENOMEM when no copy buffer can be had, else the failing call's
// errno. The engine joins with joinBlocks.
[[nodiscard]] int joinSegments(const std::string& name, std::int32_t count);
// Appends the whole of file to outputFd; the failing call's errno, else 0.
[[nodiscard]] int appendFile(int outputFd, const std::string& file);
// Deletes name.block.0 .. name.block.<count-1>; goes on after a failure and returns the
// last errno, 0 when every file went.
[[nodiscard]] int deleteSegments(const std::string& name, std::int32_t count);

}  // namespace pullvex
