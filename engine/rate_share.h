// SPDX-License-Identifier: GPL-3.0-or-later
// Speed limits over the running workers: a download's limit (its own, else its
// profile's --limit-rate) is split over its running segments, and the global limit is
// shared over every running worker. The shares are sent to the workers as they change
// (rateLimitSignal, platform/worker_messages.h), so the report protocol stays as it is.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace pullvex {

struct Engine;
class InitHandshakes;
class WorkerRegistry;

// No worker is held below this, however many share a limit.
inline constexpr std::int64_t kMinWorkerRate = 1024;

struct RateDemand {
  std::int64_t downloadLimit = 0;    // bytes a second for the whole download; 0: none
  std::int32_t downloadWorkers = 1;  // the download's running workers, this one included
};

// Each worker's limit in bytes a second (0: none). A worker's download limit is split
// evenly over that download's workers; the global limit (0: none) is shared evenly
// over all of them, and what a worker's own limit keeps it from taking goes to the
// others. No limit is below kMinWorkerRate.
[[nodiscard]] std::vector<std::int64_t> shareRates(std::span<const RateDemand> demands, std::int64_t globalLimit);

// The global limit in force by the settings, bytes a second; 0: none.
[[nodiscard]] std::int64_t globalRateLimit(const Engine& engine);

// Tells each running worker its share whenever it changes. Reshare after a worker has
// shaken hands or ended and after a change of a limit; a periodic call catches the rest.
class RateGovernor {
 public:
  void reshare(Engine& engine, WorkerRegistry& workers, const InitHandshakes& handshakes);
  // The limit pid holds, as last sent or as it started; -1 for no running worker.
  [[nodiscard]] std::int64_t sentTo(std::int32_t pid) const;

 private:
  std::map<std::int32_t, std::int64_t> m_sent;
};

}  // namespace pullvex
