// SPDX-License-Identifier: GPL-3.0-or-later
// Starting children on threads of their own, so that the caller's thread never waits
// for one. posix_spawn holds its caller until the child has begun its exec, and on a
// busy machine a new child waits its turn for a CPU first: a GUI thread that started
// hundreds of workers itself spent milliseconds in each start doing nothing.
//
// The caller submits requests with a ticket of its choosing and takes the results when
// pollFd() is readable. A child whose result is never taken (the pool is destroyed
// first) is killed and reaped, so nothing started here outlives its owner unknown.
//
// With useWarmWorker, the starts of that worker program are forked by its warm worker
// (warm_starter.h) while one runs; a start the warm worker cannot take, or loses when it
// ends, is spawned on the threads instead, under the same ticket.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/result.h"
#include "platform/epoll_watch.h"
#include "platform/unique_fd.h"
#include "platform/warm_starter.h"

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
  [[nodiscard]] int pollFd() const { return m_watch ? m_watch->fd() : m_doneFd.get(); }

  // Starts of workerProgram with the one argument "--pullvex-args-fd=3" go to the warm
  // worker warmProgram from now on (the same program but in tests); it is started here.
  void useWarmWorker(const std::string& warmProgram, const std::string& workerProgram);
  // Starts the warm worker again if it has ended (see kWarmRestartPause).
  void warmUp();
  // The warm worker's pid, 0 while none runs.
  [[nodiscard]] pid_t warmPid() const { return m_warm ? m_warm->pid() : 0; }
  // Children the warm worker has started so far.
  [[nodiscard]] std::uint64_t warmStarts() const { return m_warmStarts; }

 private:
  void run();
  void queue(SpawnRequest request);
  [[nodiscard]] bool forWarmWorker(const SpawnRequest& request) const;
  void takeWarmStarts(std::vector<SpawnDone>& done);

  std::size_t m_threadCount;
  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  std::condition_variable m_wanted;
  std::deque<SpawnRequest> m_requests;
  std::vector<SpawnDone> m_done;
  bool m_stopping = false;
  std::size_t m_inFlight = 0;  // the owner's thread only
  UniqueFd m_doneFd;
  // The owner's thread only: the warm worker, the requests it holds (to be spawned if
  // it ends), and the set pollFd() stands for while there is one.
  std::unique_ptr<WarmStarter> m_warm;
  std::string m_warmProgram;
  std::map<std::uint64_t, SpawnRequest> m_atWarm;
  std::optional<EpollSet> m_watch;
  std::uint64_t m_warmStarts = 0;
};

}  // namespace pullvex
