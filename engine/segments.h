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

namespace pullvex {

class WorkerLauncher;
struct DownloadEntry;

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
// Starts the worker of segment index (handshake mode 20 with the range) and adds its row
// as the last child of parentRow. Returns the new row; noRow when the init port could not
// be created. A worker that fails to start leaves its row failed.
RowId startSegment(WorkerLauncher& launcher, std::int32_t index, std::int64_t first,
                   std::int64_t last, DownloadEntry& parent, std::int32_t downloadId,
                   RowId parentRow);
// Starts a new worker for an existing segment row with the segment's own range.
void restartSegment(WorkerLauncher& launcher, RowId segmentRow, DownloadEntry& segment,
                    DownloadEntry& parent, RowId parentRow);
// Success of a segment, after its own success handling: marks it done in the parent,
// restarts one sibling whose server answer was not usable, or, when none runs any more,
// joins the block files and finishes the parent.
void completeSegment(WorkerLauncher& launcher, DownloadEntry& segment, DownloadEntry& parent);

// The join. Error codes are errno values, 0 for success: EINVAL for an empty name or a
// count of 0, EEXIST when name already exists (nothing is written, the block files
// stay), ENOMEM when no copy buffer can be had, else the failing call's errno. After a
// failure the incomplete output is removed and the block files stay; after success the
// block files are deleted.
[[nodiscard]] int joinSegments(const std::string& name, std::int32_t count);
// Appends the whole of file to outputFd; the failing call's errno, else 0.
[[nodiscard]] int appendFile(int outputFd, const std::string& file);
// Deletes name.block.0 .. name.block.<count-1>; goes on after a failure and returns the
// last errno, 0 when every file went.
[[nodiscard]] int deleteSegments(const std::string& name, std::int32_t count);

}  // namespace pullvex
