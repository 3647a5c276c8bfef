// SPDX-License-Identifier: GPL-3.0-or-later
// Pullvex may move the end of a running segment forward (kSegmentCutSignal with the new
// last byte as its value) when another worker is to take the rest. The handler only
// keeps the value; the transfer takes it at its next step and answers with its length.
#pragma once

#include <cstdint>
#include <optional>

namespace pullvex::worker {

// Restarting: a cut arriving during a blocking call (a report's round trip) does not
// fail that call. A signal without a value (kill) is ignored.
void installSegmentCutHandler();
// The last byte (from 1, inclusive) asked for since the previous call; none when no
// request came.
[[nodiscard]] std::optional<std::int64_t> takeSegmentCut();
// Whether a request has come and waits to be taken.
[[nodiscard]] bool segmentCutWaiting();

}  // namespace pullvex::worker
