// SPDX-License-Identifier: GPL-3.0-or-later
// The entries of libpullvex-transfer.so, loaded by worker/wget after its handshake.
#include <curl/curl.h>

#include "worker/exit_status.h"
#include "worker/transfer_loader.h"
#include "worker/worker_run.h"

extern "C" __attribute__((visibility("default"))) int
pullvex_worker_transfer(const pullvex::worker::TransferStart* given) {
  std::optional<pullvex::worker::WorkerStart> start = pullvex::worker::startFrom(*given);
  if (!start) return static_cast<int>(pullvex::worker::ExitStatus::Generic);
  return pullvex::worker::runWorker(std::move(*start));
}

// The warm worker's set-up before it forks: what every transfer would do first.
extern "C" __attribute__((visibility("default"))) void pullvex_worker_warm() { curl_global_init(CURL_GLOBAL_DEFAULT); }
