// SPDX-License-Identifier: GPL-3.0-or-later
// Stopping the workers of a download: what Stop, Delete and the Edit of a running row
// do before the row changes or goes.
#pragma once

namespace pullvex {

struct DownloadEntry;
struct Engine;

// Sends the break signal (SIGINT) to the entry's worker and, for a segmented download,
// to the worker of each segment that still runs. A worker that has already ended is
// never signalled.
void stopWorkers(Engine& engine, const DownloadEntry& entry);

// True while a worker serves the entry and no final report has come.
[[nodiscard]] bool entryRunning(const DownloadEntry& entry);

// Stops a running entry's workers and counts one running download less for a
// top-level row; a segment also gets the user warned (warnForSegment), since the
// joined file will miss its range.
void stopRunningEntry(Engine& engine, const DownloadEntry& entry, bool topLevel, bool warnForSegment = true);

}  // namespace pullvex
