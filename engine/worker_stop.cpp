// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/worker_stop.h"

#include <algorithm>

#include "core/download_entry.h"
#include "engine/download_state.h"
#include "engine/engine_views.h"
#include "engine/worker_launcher.h"

namespace pullvex {
namespace {

// Interrupts the worker of a download and the workers of its segments through the engine's
// registry, and keeps the engine's count of running downloads in step.
void interrupt(Engine& engine, std::int32_t pid) {
  // The registry ignores a pid that is not one of its live workers.
  if (pid != 0 && engine.workers) (void)engine.workers->interrupt(pid);
}

}  // namespace

void stopWorkers(Engine& engine, const DownloadEntry& entry) {
  interrupt(engine, entry.workerTask);
  if (entry.segMode <= 0 || !entry.segTables) return;
  // The clamp bounds the index whatever the entry holds: a segCount of -1 gives no pass, and one
  // above segWorkerPlaces stops at that many.
  const int segments = std::clamp(entry.segCount, 0, segWorkerPlaces);
  for (int i = 0; i < segments; ++i) interrupt(engine, entry.segTables->segWorkerTask[static_cast<std::size_t>(i)]);
}

bool entryRunning(const DownloadEntry& entry) { return entry.finished == 0 && entry.running == 1; }

void stopRunningEntry(Engine& engine, const DownloadEntry& entry, bool topLevel, bool warnForSegment) {
  // Nothing here checks that the entry runs, so a second call would count it down twice.
  if (topLevel) --engine.runningWorkers;
  stopWorkers(engine, entry);
  if (warnForSegment && entry.segMode == segModeSegment) engine.segmentWarning.showSegmentWarning();
}

}  // namespace pullvex
