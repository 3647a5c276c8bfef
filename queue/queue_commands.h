// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar commands that act on the selected row of the download list. Each does
// nothing when no row is selected.
#pragma once

namespace pullvex {

struct DownloadEntry;
struct Engine;

// Sends the break signal (SIGINT) to the entry's worker and, for a segmented download,
// to the worker of each segment that still runs. A worker that has already ended is
// never signalled.
void stopWorkers(Engine& engine, const DownloadEntry& entry);

// "Delete": stops a running entry (with the "Segment warning" for a segment), removes
// the row with its segment rows, and clears the information panel when no row is
// selected afterwards.
void deleteSelected(Engine& engine);

// "Stop": for a running entry that has not finished, stops its workers, marks it
// waiting with "Download process stopped" and shows that in the log.
void stopSelected(Engine& engine);

// "Clone" (edit false) and "Edit" (edit true): opens the Add/Edit URL dialog filled
// from the selected entry; with Edit the dialog's new row replaces the selected one.
void cloneOrEdit(Engine& engine, bool edit);

}  // namespace pullvex
