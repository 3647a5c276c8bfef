// SPDX-License-Identifier: GPL-3.0-or-later
// Starting children on threads of their own, so that the caller's thread never waits
// for one. posix_spawn holds its caller until the child has begun its exec, and on a
// busy machine a new child waits its turn for a CPU first: a GUI thread that started
// hundreds of workers itself spent milliseconds in each start doing nothing.
//
// The caller submits requests with a ticket of its choosing and takes the results when
// pollFd() is readable. A child whose result is never taken (the pool is destroyed
// first) is killed and reaped, so nothing started here outlives its owner unknown.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace pullvex {

struct SpawnRequest {
  std::uint64_t ticket = 0;
  std::string path;
  std::vector<std::string> argv;
  std::optional<std::vector<std::string>> extraArgsOnFd3;
};

struct SpawnDone {
  std::uint64_t ticket = 0;
  PlatformResult<ChildProcess> child;
};

class SpawnPool {
 public:
  // The threads start with the first request.
  explicit SpawnPool(std::size_t threads);
  ~SpawnPool();
  SpawnPool(const SpawnPool&) = delete;
  SpawnPool& operator=(const SpawnPool&) = delete;

  void submit(SpawnRequest request);
  // The results that are there, in the order they came; never blocks.
  [[nodiscard]] std::vector<SpawnDone> takeDone();
  // Submitted and not yet taken.
  [[nodiscard]] std::size_t inFlight() const { return m_inFlight; }
  // Readable while results wait to be taken.
  [[nodiscard]] int pollFd() const { return m_doneFd.get(); }

 private:
  void run();

  std::size_t m_threadCount;
  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  std::condition_variable m_wanted;
  std::deque<SpawnRequest> m_requests;
  std::vector<SpawnDone> m_done;
  bool m_stopping = false;
  std::size_t m_inFlight = 0;  // the owner's thread only
  UniqueFd m_doneFd;
};

}  // namespace pullvex
