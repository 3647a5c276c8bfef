// SPDX-License-Identifier: GPL-3.0-or-later
// worker/wget: one download worker. This program only settles its arguments and the
// handshake, which Pullvex waits for; the transfer code is loaded after that.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "worker_shared/option_help.h"
#include "worker/transfer_loader.h"
#include "worker/warm_worker.h"
#include "worker/worker_start.h"

int main(int argc, char** argv) {
  using namespace pullvex::worker;
  // The system's error texts (strerror) in the user's language; numbers and everything
  // else the worker parses stay in the C locale.
  std::setlocale(LC_MESSAGES, "");
  if (isWarmWorkerStart(argc, argv)) return runWarmWorker(argv);
  const std::vector<std::string> plainArgs(argv + 1, argv + argc);
  if (auto shown = helpOrVersionRequest(plainArgs, argc > 0 ? argv[0] : "wget")) {
    std::fputs(shown->c_str(), stdout);
    return 0;
  }
  return finishWorker(beginWorker(argc, argv));
}
