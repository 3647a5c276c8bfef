// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/spawn_pool.h"

#include <algorithm>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

namespace pullvex {

// Starts child processes for an owner thread that must not wait. A request goes to the warm worker
// if it fits and is accepted, else onto a queue that the pool's threads drain. A thread stores its
// result under the mutex and then writes to an eventfd, which wakes the owner to call takeDone;
// that call gathers the warm worker's results too. The mutex guards the queue, the finished
// results and the stop flag.
SpawnPool::SpawnPool(std::size_t threads)
    : m_threadCount(threads == 0 ? 1 : threads), m_doneFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (auto watch = EpollSet::open(m_doneFd.get(), "the spawn results")) m_watch = std::move(watch).value();
}

SpawnPool::~SpawnPool() {
  m_warm.reset();  // kills and reaps what it started and did not hand over
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_requests.clear();  // not started: nothing to undo
  }
  m_wanted.notify_all();
  for (std::thread& thread : m_threads) thread.join();
  // The threads are joined, so no lock is needed here. A spawn that was under way at the stop has
  // left its child in this list as well.
  for (SpawnDone& done : m_done) {
    if (!done.child) continue;
    ChildProcess& child = done.child.value();
    (void)child.kill();
    (void)child.waitForExit(std::chrono::seconds(5));
  }
}

void SpawnPool::submit(SpawnRequest request) {
  // Counted once, whichever way the request goes: a start the warm worker loses re-enters through
  // queue(), not through here.
  ++m_inFlight;
  if (forWarmWorker(request)) {
    warmUp();
    if (m_warm->submit(request.ticket, *request.extraArgsOnFd3)) {
      // Moved from only once accepted; a refused request is still whole for queue() below.
      m_atWarm.emplace(request.ticket, std::move(request));
      return;
    }
  }
  queue(std::move(request));
}

void SpawnPool::queue(SpawnRequest request) {
  {
    const std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
    // With a limit of 4, the first four requests each add a thread and the fifth just waits its
    // turn.
    if (m_threads.size() < m_threadCount) m_threads.emplace_back([this] { run(); });
  }
  m_wanted.notify_one();
}

void SpawnPool::useWarmWorker(const std::string& warmProgram, const std::string& workerProgram) {
  // Without the epoll set, pollFd() is the eventfd alone and would not wake the owner for warm
  // starts.
  if (!m_watch) return;
  m_warmProgram = workerProgram;
  m_warm = std::make_unique<WarmStarter>(warmProgram);
  warmUp();
}

void SpawnPool::warmUp() {
  if (!m_warm) return;
  const bool wasRunning = m_warm->running();
  m_warm->warmUp();
  // A closed channel has left the set by itself; a new one joins it.
  if (!wasRunning && m_warm->running()) (void)m_watch->watch(m_warm->pollFd());
}

bool SpawnPool::forWarmWorker(const SpawnRequest& request) const {
  // The warm worker is handed only the ticket and the extra arguments, so path and argv must be
  // exactly the expected ones.
  return m_warm && request.extraArgsOnFd3 && request.path == m_warmProgram && request.argv.size() == 2 &&
         request.argv[0] == m_warmProgram && request.argv[1] == "--pullvex-args-fd=3";
}

void SpawnPool::takeWarmStarts(std::vector<SpawnDone>& done) {
  if (!m_warm) return;
  for (WarmStarter::Started& started : m_warm->take()) {
    const auto found = m_atWarm.find(started.ticket);
    if (found == m_atWarm.end()) continue;
    if (started.child.valid()) {
      ++m_warmStarts;
      done.push_back({started.ticket, std::move(started.child)});
    } else {
      queue(std::move(found->second));  // still in flight, now on a thread
    }
    m_atWarm.erase(found);
  }
}

std::vector<SpawnDone> SpawnPool::takeDone() {
  std::uint64_t count = 0;
  // Resets the eventfd before the results are swapped out. In the other order, a result stored in
  // between would lose its wake-up.
  if (m_doneFd.valid()) (void)!::read(m_doneFd.get(), &count, sizeof count);
  std::vector<SpawnDone> done;
  {
    const std::lock_guard lock(m_mutex);
    done.swap(m_done);
  }
  takeWarmStarts(done);
  m_inFlight -= std::min(m_inFlight, done.size());
  return done;
}

void SpawnPool::run() {
  for (;;) {
    SpawnRequest request;
    {
      std::unique_lock lock(m_mutex);
      m_wanted.wait(lock, [this] { return m_stopping || !m_requests.empty(); });
      // The destructor empties the queue as it sets the flag, so waiting requests are dropped, not
      // run.
      if (m_requests.empty()) return;  // stopping
      request = std::move(m_requests.front());
      m_requests.pop_front();
    }
    // Runs without the lock, so submitting and the other threads go on while this start blocks.
    PlatformResult<ChildProcess> child = spawnProcess(request.path, request.argv, request.extraArgsOnFd3);
    {
      const std::lock_guard lock(m_mutex);
      m_done.push_back({request.ticket, std::move(child)});
    }
    const std::uint64_t one = 1;
    if (m_doneFd.valid()) (void)!::write(m_doneFd.get(), &one, sizeof one);
  }
}

}  // namespace pullvex
