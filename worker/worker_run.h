// SPDX-License-Identifier: GPL-3.0-or-later
// A worker's life: its arguments (from fd 3 when Pullvex starts it), the handshake on
// PullvexInitP, its reports on PullvexMsgP (or stderr when it runs alone), the mode
// Pullvex gives it, the URLs, the last report and the exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pullvex::worker {

// Started by Pullvex: the single argument "--pullvex-args-fd=N".
[[nodiscard]] bool argumentsOnDescriptor(int argc, char** argv);
// The arguments: argv[1..], or, with the single argument "--pullvex-args-fd=N", the
// NUL-terminated strings read from fd N up to its end. Empty on a read failure.
[[nodiscard]] std::optional<std::vector<std::string>> workerArguments(int argc, char** argv);

// Runs the worker; returns the process exit status.
[[nodiscard]] int runWorker(int argc, char** argv);

}  // namespace pullvex::worker
