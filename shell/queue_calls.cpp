// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/queue_calls.h"

#include "core/download_list.h"
#include "engine/download_state.h"
#include "shell/program.h"

namespace pullvex {

// Paces the list's redraws: refreshDelay gives the time to arm the refresh timer with, and
// refreshList uses up one pending redraw request.
void loadQueue(Program& program) { (void)program; }

void saveQueue(Program& program) { (void)program; }

std::optional<std::chrono::microseconds> refreshDelay(Program& program, bool refreshPending) {
  const std::int32_t f = program.settings().updateFrequency;
  if (refreshPending || f <= 0) return std::nullopt;
  // f counts tenths of a second: 25 gives 2 s plus 5 * 100000 us, 2.5 s together.
  return std::chrono::seconds(f / 10) + std::chrono::microseconds((f % 10) * 100000);
}

void refreshList(Engine& engine) {
  if (!engine.listNeedsRedraw) return;
  engine.listNeedsRedraw = false;
  engine.list.notifyAllRowsChanged();
}

}  // namespace pullvex
