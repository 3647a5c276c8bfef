// SPDX-License-Identifier: GPL-3.0-or-later
// Turns one worker report into changes of its download entry and, when the entry is
// on screen, of the main window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/download_list.h"

namespace pullvex {

struct Engine;
struct FinishedDownload;
class MessageTable;
struct WorkerReport;

// Called by the report port once per report, in order of arrival, after the reply.
// A report for no known entry or segment, or of a kind not acted on, changes nothing.
void processWorkerReport(Engine& engine, const WorkerReport& report);

// Whether processWorkerReport acts on kind (243 kinds in all).
[[nodiscard]] bool isActedOnKind(std::int32_t kind);

// Where one report goes.
struct ReportTarget {
  DownloadEntry* entry = nullptr;   // the target
  DownloadEntry* parent = nullptr;  // the top-level entry when the target is a segment
  RowId row = noRow;
  RowId parentRow = noRow;
  // 0: the target's log is not on screen; 1: top-level target, its row selected;
  // 2: segment target, its own row selected.
  int shown = 0;
};

// Routing by download id, and by segment index once the download is split. Returns a
// target with entry == nullptr when the report belongs to nothing.
[[nodiscard]] ReportTarget routeReport(Engine& engine, std::int32_t downloadId, std::int32_t segmentIndex);

// The log primitives, also used by segments and queue commands. With shown set, the
// main window's log list follows, keeping the user's scroll position unless it
// showed the last line.
void appendLogLine(Engine& engine, DownloadEntry& entry, std::string_view line, bool shown);
void replaceLastLogLine(Engine& engine, DownloadEntry& entry, std::string_view line, bool shown);

// Redraw after a column change: at once (the segment's row, then its top-level row)
// when the list updates in real time, else only listNeedsRedraw. segmentRow may be noRow.
void redrawRows(Engine& engine, RowId segmentRow, RowId topLevelRow);
void redrawTarget(Engine& engine, const ReportTarget& target);

// What the command after a download gets to know of entry (a segment when parent is
// its top-level entry, else a whole download).
[[nodiscard]] FinishedDownload finishedDownload(const DownloadEntry& entry, const DownloadEntry* parent);
// Runs "Execute after success:" (success) or "Execute after failure:" when it is on.
void runCommandAfterDownload(Engine& engine, bool success, const FinishedDownload& download);

// Replaces one text field of an entry (infoText, urlText, ... lineText) and, with
// redraw, redraws the target's rows.
void setColumn(Engine& engine, const ReportTarget& target, DownloadEntry& entry, std::string DownloadEntry::*column,
               std::string text, bool redraw);

}  // namespace pullvex
