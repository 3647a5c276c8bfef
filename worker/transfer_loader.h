// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the worker's transfer code (libcurl, the crawl and the rest), which lives in
// libpullvex-transfer.so beside the worker program, and runs it on a settled start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "worker/worker_start.h"

namespace pullvex::worker {

// The name of the one function the transfer module exports: int (const TransferStart*).
inline constexpr const char* kTransferEntry = "pullvex_worker_transfer";
inline constexpr const char* kTransferModule = "libpullvex-transfer.so";
// And the one the warm worker calls once before it forks: void ().
inline constexpr const char* kTransferWarmEntry = "pullvex_worker_warm";

// A settled start as it crosses into the transfer module: plain C data only, since the
// program and each module carry their own copy of the C++ library (which spares every
// worker the loading of libstdc++.so).
struct TransferStart {
  const char* const* args = nullptr;
  std::size_t argCount = 0;
  bool startedByPullvex = false;
  const std::uint8_t* answer = nullptr;  // Pullvex's reply, encoded as it travels; null without one
  std::size_t answerSize = 0;
  int reportFd = -1;  // the report connection, the module's from here on; -1 without one
};

// The module's side: the start rebuilt from what crossed; empty when the answer does
// not decode (the report connection is then closed).
[[nodiscard]] std::optional<WorkerStart> startFrom(const TransferStart& given);

// `name` in the program's own folder; empty when the program's path is unknown. Modules
// are loaded from there and never through a search path: nothing in the environment can
// choose which code a worker runs.
[[nodiscard]] std::filesystem::path besideProgram(std::string_view name);

// Runs the transfer; returns the process exit status. A module that cannot be loaded
// is said on stderr and ends the worker with status 1 (Pullvex then sees the report
// connection close before a final report and marks the row failed).
[[nodiscard]] int runTransfer(WorkerStart& start);

// A worker's life after beginWorker (or beginForkedWorker): its transfer, or the end
// that the start's outcome calls for. Returns the exit status, or does not return (a
// worker whose transfer is over ends at once).
int finishWorker(StartResult begun);

}  // namespace pullvex::worker
