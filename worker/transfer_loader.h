// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the worker's transfer code (libcurl, the crawl and the rest), which lives in
// libpullvex-transfer.so beside the worker program, and runs it on a settled start.
#pragma once

#include "worker/worker_start.h"

namespace pullvex::worker {

// The name of the one function the transfer module exports: int (WorkerStart*).
inline constexpr const char* kTransferEntry = "pullvex_worker_transfer";
inline constexpr const char* kTransferModule = "libpullvex-transfer.so";

// Runs the transfer; returns the process exit status. A module that cannot be loaded
// is said on stderr and ends the worker with status 1 (Pullvex then sees the report
// connection close before a final report and marks the row failed).
[[nodiscard]] int runTransfer(WorkerStart& start);

}  // namespace pullvex::worker
