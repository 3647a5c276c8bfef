// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of libpullvex-transfer.so, loaded by worker/wget after its handshake.
#include "worker/transfer_loader.h"
#include "worker/worker_run.h"

extern "C" __attribute__((visibility("default"))) int
pullvex_worker_transfer(const pullvex::worker::TransferStart* given) {
  return pullvex::worker::runWorker(pullvex::worker::startFrom(*given));
}
