// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/queue_commands.h"

#include <algorithm>

#include "core/download_list.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/engine_views.h"
#include "engine/rate_sampler.h"
#include "engine/worker_launcher.h"

namespace pullvex {
namespace {

constexpr int kMsgStoppedLogLine = 92;  // "\nDownload process stopped"
constexpr int kMsgStopped = 93;         // "Download process stopped"

void interrupt(Engine& engine, std::int32_t pid) {
  // The registry ignores a pid that is not one of its live workers.
  if (pid != 0 && engine.workers) (void)engine.workers->interrupt(pid);
}

// Stops a running entry's workers; a segment also gets the user warned, since the
// joined file will miss its range.
void stopRunningEntry(Engine& engine, const DownloadEntry& entry) {
  --engine.runningWorkers;
  stopWorkers(engine, entry);
  if (entry.segMode == segModeSegment) engine.segmentWarning.showSegmentWarning();
}

bool isRunning(const DownloadEntry& entry) { return entry.finished == 0 && entry.running == 1; }

}  // namespace

void stopWorkers(Engine& engine, const DownloadEntry& entry) {
  interrupt(engine, entry.workerTask);
  if (entry.segMode <= 0 || !entry.segTables) return;
  const int segments = std::clamp(entry.segCount, 0, segWorkerPlaces);
  for (int i = 0; i < segments; ++i) interrupt(engine, entry.segTables->segWorkerTask[static_cast<std::size_t>(i)]);
}

void deleteSelected(Engine& engine) {
  const RowId row = engine.list.activeRow();
  const DownloadEntry* entry = engine.list.entry(row);
  if (!entry) return;
  if (isRunning(*entry)) stopRunningEntry(engine, *entry);
  engine.list.removeRow(row);
  if (engine.list.activeRow() == noRow) clearInformationPanel(engine);
}

void stopSelected(Engine& engine) {
  const RowId row = engine.list.activeRow();
  DownloadEntry* entry = engine.list.entry(row);
  if (!entry || !isRunning(*entry)) return;
  stopRunningEntry(engine, *entry);
  entry->running = 0;
  entry->state = stateWaiting;
  entry->logText += engine.messages.text(kMsgStoppedLogLine);
  entry->infoText = engine.messages.text(kMsgStopped);

  MainWindowView& view = engine.mainWindow;
  view.beginPanelChange();
  view.appendLogLine(engine.messages.text(kMsgStopped));
  view.scrollLogToLastLine();
  view.endPanelChange();
  engine.list.notifyRowChanged(row);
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
  fill.editMode = edit ? 1 : 0;
  fill.editedRow = row;
  engine.urlDialog.openUrlDialog(fill);
}

}  // namespace pullvex
