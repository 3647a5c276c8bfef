// SPDX-License-Identifier: GPL-3.0-or-later
// The descriptor limit a session gives its programs is often a soft 1024 under a far
// higher hard limit; a download of 999 segments holds a connection, a pidfd and an
// argument pipe per worker, so the program lifts its soft limit to the hard one.
#pragma once

namespace pullvex {

// Sets this process's soft RLIMIT_NOFILE to its hard limit; returns the soft limit now
// in force (unchanged when the call fails).
long raiseOpenFileLimit();

}  // namespace pullvex
