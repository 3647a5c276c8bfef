// SPDX-License-Identifier: GPL-3.0-or-later
// The warm worker (platform/warm_messages.h): worker/wget started by Pullvex with the
// single argument --pullvex-warm-fd=3 loads its transfer code once and then forks every
// worker Pullvex asks for. Each new worker is Pullvex's child, not this one's (clone
// with CLONE_PARENT), and leaves the fork as a spawned worker begins: fds 0-2 on
// /dev/null and no other descriptor, an empty signal mask, the environment Pullvex sent,
// the same command line; it then does its own handshake with its own pid.
#pragma once

namespace pullvex::worker {

[[nodiscard]] bool isWarmWorkerStart(int argc, char** argv);

// Serves Pullvex's requests until it closes its end; the exit status. Only the process
// that started this one and holds the other end of fd 3, as the same user, is served.
[[nodiscard]] int runWarmWorker(char** argv);

}  // namespace pullvex::worker
