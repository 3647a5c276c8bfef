// SPDX-License-Identifier: GPL-3.0-or-later
// The once-a-second rate sampler, the rate texts and what the information panel shows
// for the selected row.
#pragma once

#include <cstdint>
#include <string>

namespace pullvex {

struct DownloadEntry;
struct Engine;

// Called once per tick of the one-second timer: shifts every top-level row's history
// by one sample, then shows the selected row's newest sample and series.
void sampleRates(Engine& engine);

// "%ld B/s" below 10240, "%.2f KB/s" below 10485760, else "%.2f MB/s"; the decimal
// point as given ("." for the plain form).
[[nodiscard]] std::string rateText(std::int64_t bytesPerSecond, char decimalPoint = '.');

// The parent row's speed from the sum of its segments' speeds: "%.2f G/s", "M/s",
// "K/s" or "B/s" by strict comparison (1024 gives "1024.00 B/s").
[[nodiscard]] std::string parentSpeedText(double bytesPerSecond, char decimalPoint = '.');

// Called on every change of the selected row: fills the information panel (log, file
// name, gauge, speed-o-meter, speed text) from entry.
void showSelectedEntry(Engine& engine, const DownloadEntry& entry);

// Empties the log list, sets file name, gauge text and speed text to " " and the
// gauge to 0: after the selected row went away.
void clearInformationPanel(Engine& engine);

}  // namespace pullvex
