// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/queue_commands.h"

#include <algorithm>

#include <unistd.h>

#include "core/download_list.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/engine_views.h"
#include "engine/own_file.h"
#include "engine/rate_sampler.h"
#include "engine/segments.h"
#include "engine/worker_launcher.h"
#include "platform/file_note.h"

namespace pullvex {
namespace {

// Carries out the queue commands on the engine's download list: stop, delete, remove finished,
// clone and edit. The commands for the selection turn the active row into a list of at most one
// row and pass it to the row forms; removing finished rows collects them and ends in deleteRows.
// Stopping ends the worker first and then resets the entry, its texts and the log panel. Both
// stopping and deleting remember whether a running segment was hit and warn once after the loop.
constexpr std::string_view kNoValue = "--";

bool isTopLevel(const Engine& engine, RowId row) { return engine.list.parentOf(row) == noRow; }

// The entry's own texts of a stop; the log list follows when the row is selected.
void markStopped(Engine& engine, RowId row, DownloadEntry& entry) {
  entry.running = 0;
  entry.state = stateWaiting;
  entry.logText += engine.messages.text(msg::stoppedLogLine);
  setEntryText(entry, &DownloadEntry::infoText, engine.messages.text(msg::downloadProcessStopped),
               engine.settings.cutLongStrings != 0);
  entry.speedText = kNoValue;
  entry.timeText = kNoValue;
  if (engine.list.activeRow() == row) {
    MainWindowView& view = engine.mainWindow;
    view.beginPanelChange();
    view.appendLogLine(engine.messages.text(msg::downloadProcessStopped));
    view.scrollLogToLastLine();
    view.endPanelChange();
  }
  engine.list.notifyRowChanged(row);
}

// The running segments of a stopped parent are stopped with it (their workers got the
// signal from the parent's stop); segRunning keeps them to be fetched again.
void markSegmentsStopped(Engine& engine, RowId parentRow) {
  // The ids are held in a local vector, so what markStopped sets off in the list can't disturb
  // this loop.
  const std::vector<RowId> segments = engine.list.children(parentRow);
  for (const RowId segment : segments) {
    DownloadEntry* entry = engine.list.entry(segment);
    if (entry && entryRunning(*entry)) markStopped(engine, segment, *entry);
  }
}

// Stops one row; true when it was a running segment (the caller warns once).
bool stopRow(Engine& engine, RowId row) {
  DownloadEntry* entry = engine.list.entry(row);
  if (!entry || !entryRunning(*entry)) return false;
  const bool topLevel = isTopLevel(engine, row);
  // Must run before markStopped, which clears the running state of the entry handed over here.
  stopRunningEntry(engine, *entry, topLevel, false);
  markStopped(engine, row, *entry);
  // Works downwards only: stopping a segment does not mark its parent or the other segments.
  if (topLevel && entry->segMode > 0) markSegmentsStopped(engine, row);
  return entry->segMode == segModeSegment;
}

std::vector<RowId> activeRowOnly(const Engine& engine) {
  const RowId row = engine.list.activeRow();
  // With no active row the list is empty, and the command that uses it does nothing.
  return row == noRow ? std::vector<RowId>{} : std::vector<RowId>{row};
}

}  // namespace

void deleteRows(Engine& engine, const std::vector<RowId>& rows, bool withFiles) {
  const std::vector<std::string> files = withFiles ? partialFilesOf(engine, rows) : std::vector<std::string>{};
  bool segmentStopped = false;
  for (const RowId row : rows) {
    const DownloadEntry* entry = engine.list.entry(row);
    if (!entry || !entryRunning(*entry)) continue;
    stopRunningEntry(engine, *entry, isTopLevel(engine, row), false);
    segmentStopped = segmentStopped || entry->segMode == segModeSegment;
  }
  if (segmentStopped) engine.segmentWarning.showSegmentWarning();
  bool removed = false;
  for (const RowId row : rows) removed = engine.list.removeRow(row) || removed;
  if (removed && engine.list.activeRow() == noRow) clearInformationPanel(engine);
  for (const std::string& file : files) (void)::unlink(file.c_str());
}

std::vector<std::string> partialFilesOf(const Engine& engine, const std::vector<RowId>& rows) {
  std::vector<std::string> files;
  for (const RowId row : rows) {
    const DownloadEntry* entry = engine.list.entry(row);
    if (!entry || !isTopLevel(engine, row) || entry->state == stateDone) continue;
    if (const std::string own = partialFileOf(*entry); !own.empty()) files.push_back(own);
    if (entry->segmented == 0 || entry->savedFile.empty()) continue;
    const std::int32_t count = std::max(entry->segCount, parseSegmentCount(entry->segCountText).value_or(0));
    for (std::int32_t i = 0; i < std::min(count, maxSegments); ++i) {
      std::string block = segmentFileName(entry->savedFile, i);
      if (fileFacts(block).regular) files.push_back(std::move(block));
    }
  }
  return files;
}

void deleteSelected(Engine& engine) { deleteRows(engine, activeRowOnly(engine)); }

void stopRows(Engine& engine, const std::vector<RowId>& rows) {
  bool segmentStopped = false;
  // As in deleteRows, the call stands on the left so that a segment already stopped doesn't keep
  // later rows from being stopped.
  for (const RowId row : rows) segmentStopped = stopRow(engine, row) || segmentStopped;
  if (segmentStopped) engine.segmentWarning.showSegmentWarning();
}

void stopSelected(Engine& engine) { stopRows(engine, activeRowOnly(engine)); }

void removeFinishedRows(Engine& engine) {
  std::vector<RowId> done;
  for (const RowId row : engine.list.children(noRow)) {
    const DownloadEntry* entry = engine.list.entry(row);
    if (entry && entry->running == 0 && shownState(*entry, engine.messages) == stateDone) done.push_back(row);
  }
  // Runs after the loop, so the list is not changed while its children are being walked.
  deleteRows(engine, done);
}

void cloneOrEdit(Engine& engine, bool edit) {
  const RowId row = engine.list.activeRow();
  const DownloadEntry* entry = engine.list.entry(row);
  if (!entry) return;
  DialogFill fill;
  fill.url = entry->nodeName;  // the URL as entered, not the shortened column text
  // A row loaded from the URL list has only its profile's index.
  fill.profileName = entry->profileName.empty()
                       ? engine.profileNames.at(static_cast<std::size_t>(std::max(entry->profileIndex, 0)))
                       : entry->profileName;
  fill.useInputFile = entry->useInputFile;
  fill.inputFile = entry->inputFile;
  fill.ftpAuth = entry->ftpAuth;
  fill.ftpUser = entry->ftpUser;
  fill.ftpPassword = entry->ftpPassword;
  fill.httpAuth = entry->httpAuth;
  fill.httpUser = entry->httpUser;
  fill.httpPassword = entry->httpPassword;
  fill.priority = entry->priority;
  fill.saveDir = entry->saveDir;
  fill.rateLimit = entry->rateLimit;
  fill.checksum = entry->checksum;
  fill.checksumLookup = entry->checksumLookup;
  fill.editMode = edit ? 1 : 0;
  fill.editedRow = row;
  engine.urlDialog.openUrlDialog(fill);
}

}  // namespace pullvex
