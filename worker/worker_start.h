// SPDX-License-Identifier: GPL-3.0-or-later
// What a worker settles before its transfer code is loaded: its arguments (from fd 3
// when Pullvex starts it) and, when Pullvex started it, the handshake on PullvexInitP
// and the report connection to PullvexMsgP. Pullvex waits for the handshake, so this
// part links nothing but the platform layer and is ready within a few milliseconds;
// libcurl and the rest are loaded afterwards (transfer_loader.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/message_port.h"
#include "platform/worker_messages.h"

namespace pullvex::worker {

struct WorkerStart {
  std::vector<std::string> args;
  bool startedByPullvex = false;            // the arguments came on a descriptor
  std::optional<WorkerInitMessage> answer;  // Pullvex's reply to the handshake
  std::optional<PortConnection> reports;    // the report connection, with an answer
};

enum class StartOutcome {
  ready,         // run: with Pullvex (answer and reports set) or alone
  badArguments,  // the arguments could not be read
  noPullvex,     // started by a Pullvex that is gone: do nothing
};

struct StartResult {
  StartOutcome outcome = StartOutcome::ready;
  WorkerStart start;
};

// Reads the arguments (argv[1..], or, with the single argument "--pullvex-args-fd=N"
// that marks a start by Pullvex, the NUL-terminated strings read from fd N up to its
// end). Only a worker that Pullvex started talks to PullvexInitP; one started by hand
// never touches Pullvex's ports and runs alone. A worker that Pullvex started and that
// finds no one at the port ends instead: its Pullvex is gone, and nobody would see
// what it fetched.
[[nodiscard]] StartResult beginWorker(int argc, char** argv);

// The same for a worker that the warm worker forked for Pullvex: its arguments came in
// Pullvex's request, and it shakes hands as one that Pullvex started.
[[nodiscard]] StartResult beginForkedWorker(std::vector<std::string> args);

}  // namespace pullvex::worker
