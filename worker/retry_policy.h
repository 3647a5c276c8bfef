// SPDX-License-Identifier: GPL-3.0-or-later
// Which failures are worth another attempt, how long to wait before it, and when to
// give up.
#pragma once

#include <chrono>

#include <curl/curl.h>

#include "worker/exit_status.h"
#include "worker_shared/option_parser.h"

namespace pullvex::worker {

// Outcome of one attempt: done, worth another try, final, or ended by a stop.
enum class Attempt { Done, Retry, Fatal, Stopped };

struct Verdict {
  Attempt attempt;
  ExitStatus status;
};

// A transfer that libcurl ended with `code`.
[[nodiscard]] Verdict verdictFor(CURLcode code);
// -t: whether attempt number `attempt` (from 1) may be followed by another; -t 0 never ends.
[[nodiscard]] bool triesLeft(const WorkerOptions& options, int attempt);
// The pause before the attempt after number `attempt` (--waitretry, -w, --random-wait).
[[nodiscard]] std::chrono::milliseconds retryPause(const WorkerOptions& options, int attempt);

}  // namespace pullvex::worker
