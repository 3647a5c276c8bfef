// SPDX-License-Identifier: GPL-3.0-or-later
// What the frame asks of the queue: the URL list file at start-up and shutdown, and
// the refresh cycle of the list.
#pragma once

#include <chrono>
#include <optional>

namespace pullvex {

class Program;
struct Engine;

// Start-up: ENVARC:Pullvex/Url.list into the list (a missing file is an empty list).
void loadQueue(Program& program);
// Shutdown and "Save list".
void saveQueue(Program& program);
// The delay for arming the refresh timer, or nothing when it is armed already or the
// list updates in real time: f / 10 s + (f mod 10) * 100000 us for the frequency f.
[[nodiscard]] std::optional<std::chrono::microseconds> refreshDelay(Program& program,
                                                                    bool refreshPending);
// Redraws every row when a report asked for it, and clears the request.
void refreshList(Engine& engine);

}  // namespace pullvex
