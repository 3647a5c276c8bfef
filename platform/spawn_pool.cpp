// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/spawn_pool.h"

#include <algorithm>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

namespace pullvex {

SpawnPool::SpawnPool(std::size_t threads)
    : m_threadCount(threads == 0 ? 1 : threads), m_doneFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SpawnPool::~SpawnPool() {
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_requests.clear();  // not started: nothing to undo
  }
  m_wanted.notify_all();
  for (std::thread& thread : m_threads) thread.join();
  for (SpawnDone& done : m_done) {
    if (!done.child) continue;
    ChildProcess& child = done.child.value();
    (void)child.kill();
    (void)child.waitForExit(std::chrono::seconds(5));
  }
}

void SpawnPool::submit(SpawnRequest request) {
  {
    const std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
    if (m_threads.size() < m_threadCount) m_threads.emplace_back([this] { run(); });
  }
  ++m_inFlight;
  m_wanted.notify_one();
}

std::vector<SpawnDone> SpawnPool::takeDone() {
  std::uint64_t count = 0;
  if (m_doneFd.valid()) (void)!::read(m_doneFd.get(), &count, sizeof count);
  std::vector<SpawnDone> done;
  {
    const std::lock_guard lock(m_mutex);
    done.swap(m_done);
  }
  m_inFlight -= std::min(m_inFlight, done.size());
  return done;
}

void SpawnPool::run() {
  for (;;) {
    SpawnRequest request;
    {
      std::unique_lock lock(m_mutex);
      m_wanted.wait(lock, [this] { return m_stopping || !m_requests.empty(); });
      if (m_requests.empty()) return;  // stopping
      request = std::move(m_requests.front());
      m_requests.pop_front();
    }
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
