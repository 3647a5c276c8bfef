// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar commands that act on the selected rows of the download list. Each does
// nothing when no row is selected; the ...Selected forms act on the active row.
#pragma once

#include <string>
#include <vector>

#include "core/download_list.h"
#include "engine/worker_stop.h"

namespace pullvex {

struct DownloadEntry;
struct Engine;

// "Delete": stops the running rows (with one "Segment warning" when a running segment
// is among them), removes the rows with their segment rows, and clears the information
// panel when no row is selected afterwards. withFiles: the files of partialFilesOf
// (rows) are deleted too.
void deleteRows(Engine& engine, const std::vector<RowId>& rows, bool withFiles = false);
// What the unfinished downloads among rows have fetched so far: a plain download's own
// partial file (never one it did not write), a segmented download's block files.
[[nodiscard]] std::vector<std::string> partialFilesOf(const Engine& engine, const std::vector<RowId>& rows);
void deleteSelected(Engine& engine);

// "Stop": for each running row that has not finished, stops its workers, marks it
// waiting with "Download process stopped" (speed and time left cleared) and shows that
// in the log of the selected row. A stopped segmented download stops its running
// segments the same way; they keep their place, so Start fetches them again.
void stopRows(Engine& engine, const std::vector<RowId>& rows);
void stopSelected(Engine& engine);

// "Remove finished rows": every top-level row that finished successfully goes (with its
// segment rows); the files stay.
void removeFinishedRows(Engine& engine);

// "Clone" (edit false) and "Edit" (edit true): opens the Add/Edit URL dialog filled
// from the selected entry; with Edit the dialog's new row replaces the selected one.
void cloneOrEdit(Engine& engine, bool edit);

}  // namespace pullvex
