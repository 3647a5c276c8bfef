// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the worker's transfer code (libcurl, the crawl and the rest), which lives in
// libpullvex-transfer.so beside the worker program, and runs it on a settled start.
#pragma once

#include <filesystem>
#include <string_view>

#include "worker/worker_start.h"

namespace pullvex::worker {

// The name of the one function the transfer module exports: int (WorkerStart*).
inline constexpr const char* kTransferEntry = "pullvex_worker_transfer";
inline constexpr const char* kTransferModule = "libpullvex-transfer.so";

// `name` in the program's own folder; empty when the program's path is unknown. Modules
// are loaded from there and never through a search path: nothing in the environment can
// choose which code a worker runs.
[[nodiscard]] std::filesystem::path besideProgram(std::string_view name);

// Runs the transfer; returns the process exit status. A module that cannot be loaded
// is said on stderr and ends the worker with status 1 (Pullvex then sees the report
// connection close before a final report and marks the row failed).
[[nodiscard]] int runTransfer(WorkerStart& start);

}  // namespace pullvex::worker
