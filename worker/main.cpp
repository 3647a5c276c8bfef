// SPDX-License-Identifier: GPL-3.0-or-later
// worker/wget: one download worker. This program only settles its arguments and the
// handshake, which Pullvex waits for; the transfer code is loaded after that.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "worker/exit_status.h"
#include "worker_shared/option_help.h"
#include "worker/transfer_loader.h"
#include "worker/worker_start.h"

int main(int argc, char** argv) {
  using namespace pullvex::worker;
  // The system's error texts (strerror) in the user's language; numbers and everything
  // else the worker parses stay in the C locale.
  std::setlocale(LC_MESSAGES, "");
  const std::vector<std::string> plainArgs(argv + 1, argv + argc);
  if (auto shown = helpOrVersionRequest(plainArgs, argc > 0 ? argv[0] : "wget")) {
    std::fputs(shown->c_str(), stdout);
    return 0;
  }
  StartResult begun = beginWorker(argc, argv);
  switch (begun.outcome) {
    case StartOutcome::badArguments:
      std::fprintf(stderr, "wget: cannot read the arguments\n");
      return static_cast<int>(ExitStatus::BadOptions);
    case StartOutcome::noPullvex:
      return static_cast<int>(ExitStatus::Generic);
    case StartOutcome::ready:
      break;
  }
  const int status = runTransfer(begun.start);
  // The transfer is over: its file is closed and its last report answered. What exit()
  // would add is only the libraries' teardown (OpenSSL's tables, GnuTLS and the rest),
  // which a process about to end does not need.
  std::fflush(nullptr);
#ifdef __SANITIZE_ADDRESS__
  return status;  // the leak check runs at exit
#else
  _exit(status);
#endif
}
