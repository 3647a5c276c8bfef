// SPDX-License-Identifier: GPL-3.0-or-later
// A download of many files (recursive, page requisites, a file of URLs, several URLs)
// is one row: it keeps its own URL, and its Size and Done columns hold the bytes of the
// files its run has written (counted in DownloadEntry::jobFiles), not the last file's.
#pragma once

#include <optional>
#include <string>

#include "worker_shared/option_parser.h"

namespace pullvex {

struct DownloadEntry;
struct ReportContext;

[[nodiscard]] bool fetchesManyFiles(const worker::WorkerOptions& options);

// A run is about to start: whether it is a job of many files, and its totals from zero.
void startJobRun(DownloadEntry& entry, const std::optional<worker::WorkerOptions>& options, char groupSeparator);

// A report's text for column that a job keeps as its own: its URL, its totals, and the
// type of its first file.
[[nodiscard]] bool jobKeepsColumn(const DownloadEntry& entry, std::string DownloadEntry::*column);

namespace effect {
// A file of the job is written (kinds 97, 200, 233, 243): counted once per file name.
void jobFileWritten(ReportContext& ctx);
}  // namespace effect

}  // namespace pullvex
