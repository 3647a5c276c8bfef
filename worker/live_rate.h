// SPDX-License-Identifier: GPL-3.0-or-later
// The speed limit Pullvex changes while the worker runs (rateLimitSignal in
// platform/worker_messages.h): the signal's value is kept, and every limited transfer
// asks for the limit in force at each piece it receives.
#pragma once

#include <cstdint>

namespace pullvex::worker {

// Installs the handler and lets in the signals that the start held back since before
// the handshake (worker_start.cpp), in the order they came.
void installLiveRateHandler();
// The last limit Pullvex sent (bytes a second, 0: none), else commandLineLimit.
[[nodiscard]] std::int64_t liveRateLimit(std::int64_t commandLineLimit);

}  // namespace pullvex::worker
