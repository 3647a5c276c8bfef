// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/segment_cut.h"

#include <atomic>
#include <csignal>
#include <cstdint>

#include "platform/worker_messages.h"

namespace pullvex::worker {

namespace {

// Carries a new segment end from a signal handler to the transfer through one lock-free slot. The
// handler fills it, segmentCutWaiting looks without emptying it, and takeSegmentCut empties it. A
// second request that arrives before the first is taken replaces it.
std::atomic<std::int64_t> g_askedLast{0};  // 0: no request
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the handler stores into it");

extern "C" void onSegmentCut(int, siginfo_t* info, void*) {
  if (info == nullptr || info->si_code != SI_QUEUE) return;
  const auto last = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(info->si_value.sival_ptr));
  if (last > 0) g_askedLast.store(last);
}

}  // namespace

void installSegmentCutHandler() {
  struct sigaction action {};
  action.sa_sigaction = onSegmentCut;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(kSegmentCutSignal, &action, nullptr);
}

bool segmentCutWaiting() { return g_askedLast.load() != 0; }

std::optional<std::int64_t> takeSegmentCut() {
  // Reading and clearing in one step keeps a cut that arrives in between from being lost.
  const std::int64_t last = g_askedLast.exchange(0);
  if (last <= 0) return std::nullopt;
  return last;
}

}  // namespace pullvex::worker
