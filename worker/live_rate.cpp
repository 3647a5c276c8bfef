// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/live_rate.h"

#include <atomic>
#include <csignal>
#include <cstdint>

#include <unistd.h>

#include "platform/worker_messages.h"

namespace pullvex::worker {

namespace {
// The limit sent plus one; 0 while none has come.
std::atomic<std::int64_t> g_sentLimit{0};
// A signal handler must not wait on a lock that the interrupted thread may hold.
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

extern "C" void onLiveRate(int, siginfo_t* info, void*) {
  // Accepts only values queued with sigqueue by a process of the same real user.
  if (info->si_code != SI_QUEUE || info->si_uid != ::getuid()) return;
  const auto value = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(info->si_value.sival_ptr));
  // A sent 500 is stored as 501, and 0 as 1, which differs from "none has come". Negative values
  // and INT64_MAX, whose increment would overflow, also become 1: no limit.
  g_sentLimit.store(value > 0 && value < INT64_MAX ? value + 1 : 1);
}

sigset_t liveRateSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, rateLimitSignal());
  return set;
}
}  // namespace

void installLiveRateHandler() {
  struct sigaction action {};
  action.sa_sigaction = onLiveRate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(rateLimitSignal(), &action, nullptr);
  // Unblocked only once the handler is in place; a pending signal would otherwise get its default
  // action.
  const sigset_t set = liveRateSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

std::int64_t liveRateLimit(std::int64_t commandLineLimit) {
  const std::int64_t sent = g_sentLimit.load();
  return sent == 0 ? commandLineLimit : sent - 1;
}

}  // namespace pullvex::worker
