// SPDX-License-Identifier: GPL-3.0-or-later
// A worker's life after its start (worker_start.h): its reports on PullvexMsgP (or
// stderr when it runs alone), the mode Pullvex gave it, the URLs, the last report and
// the exit status.
#pragma once

#include "worker/worker_start.h"

namespace pullvex::worker {

// Runs the worker; returns the process exit status.
[[nodiscard]] int runWorker(WorkerStart start);

}  // namespace pullvex::worker
