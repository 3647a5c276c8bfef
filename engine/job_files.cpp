// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/job_files.h"

#include <filesystem>
#include <system_error>

#include "core/download_entry.h"
#include "engine/download_state.h"
#include "engine/report_effects.h"
#include "engine/report_processing.h"
#include "engine/text_format.h"

namespace pullvex {

// Treats a run that can write several files as one job and keeps its row's totals as the sum of
// the distinct files' sizes. startJobRun must come first: it sets manyFiles, which jobFileWritten
// and jobKeepsColumn test before anything else, and clears the counters. jobFileWritten then adds
// each file's growth and refreshes the texts.
bool fetchesManyFiles(const worker::WorkerOptions& options) {
  return !options.inputFile.empty() || options.urls.size() > 1 || options.recursive || options.mirror ||
         options.pageRequisites;
}

namespace {

void showJobTotals(DownloadEntry& entry, char groupSeparator) {
  entry.doneText = groupedNumber(entry.jobBytes, groupSeparator);
  entry.sizeText = entry.doneText;
}

// The bytes in the file now; what the worker counted when it cannot be read.
std::int64_t writtenBytes(const DownloadEntry& entry) {
  // With an error_code, file_size reports a missing file through it and does not throw.
  std::error_code error;
  const auto size = std::filesystem::file_size(entry.savedFile, error);
  return error ? entry.doneBytes : static_cast<std::int64_t>(size);
}

}  // namespace

void startJobRun(DownloadEntry& entry, const std::optional<worker::WorkerOptions>& options, char groupSeparator) {
  entry.manyFiles = options && fetchesManyFiles(*options) ? 1 : 0;
  entry.jobFiles = 0;
  entry.jobBytes = 0;
  entry.jobFileBytes.clear();
  entry.jobLastUrl.clear();
  // A run of one file leaves the column texts as they were.
  if (entry.manyFiles == 0) return;
  // jobKeepsColumn reads "--" as no type yet, so the first type report still gets through.
  entry.typeText = "--";
  showJobTotals(entry, groupSeparator);
}

bool jobKeepsColumn(const DownloadEntry& entry, std::string DownloadEntry::*column) {
  if (entry.manyFiles == 0) return false;
  if (column == &DownloadEntry::typeText) return !entry.typeText.empty() && entry.typeText != "--";
  return column == &DownloadEntry::urlText || column == &DownloadEntry::doneText || column == &DownloadEntry::sizeText;
}

namespace effect {

void jobFileWritten(ReportContext& ctx) {
  DownloadEntry& entry = ctx.entry();
  if (entry.manyFiles == 0) return;
  entry.jobLastUrl = ctx.text;
  if (entry.savedFile.empty()) return;
  // Two URLs of one name are two files only when the worker wrote two files.
  std::int64_t& bytes = entry.jobFileBytes[entry.savedFile];
  const std::int64_t now = writtenBytes(entry);
  // Only the change is added: a new name starts at 0, so 100 bytes add 100, and a later 150 adds
  // 50.
  entry.jobBytes += now - bytes;
  bytes = now;
  entry.jobFiles = static_cast<std::int32_t>(entry.jobFileBytes.size());
  showJobTotals(entry, ctx.engine.locale.groupSeparator);
  redrawTarget(ctx.engine, ctx.target);
}

}  // namespace effect
}  // namespace pullvex
