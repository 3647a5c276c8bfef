// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/worker_launcher.h"

#include <algorithm>
#include <array>
#include <thread>

#include <sys/epoll.h>
#include <unistd.h>

namespace pullvex {

WorkerRegistry::WorkerRegistry() : m_epollFd(::epoll_create1(EPOLL_CLOEXEC)) {}

WorkerRegistry::~WorkerRegistry() {
  for (auto& [pid, child] : m_children) (void)child.tryReap();
  m_children.clear();
  if (m_epollFd >= 0) ::close(m_epollFd);
}

void WorkerRegistry::add(ChildProcess child) {
  if (!child.valid()) return;
  const std::int32_t pid = child.pid();
  if (m_epollFd >= 0 && child.pidfd() >= 0) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = static_cast<std::uint64_t>(pid);
    (void)::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, child.pidfd(), &event);
  }
  m_children.insert_or_assign(pid, std::move(child));
}

bool WorkerRegistry::interrupt(std::int32_t pid) {
  const auto found = m_children.find(pid);
  if (found == m_children.end()) return false;
  // ChildProcess reaps first when the worker has ended, so an ended worker is never hit.
  return found->second.interrupt();
}

bool WorkerRegistry::moveSegmentEnd(std::int32_t pid, std::int64_t last) {
  const auto found = m_children.find(pid);
  return found != m_children.end() && found->second.sendSignalWithValue(kSegmentCutSignal, last);
}

bool WorkerRegistry::kill(std::int32_t pid) {
  const auto found = m_children.find(pid);
  return found != m_children.end() && found->second.kill();
}

bool WorkerRegistry::sendRate(std::int32_t pid, std::int64_t bytesPerSecond) {
  const auto found = m_children.find(pid);
  if (found == m_children.end()) return false;
  return found->second.sendSignalWithValue(rateLimitSignal(), std::max<std::int64_t>(bytesPerSecond, 0));
}

bool WorkerRegistry::contains(std::int32_t pid) const { return m_children.count(pid) != 0; }

bool WorkerRegistry::waitForEnd(std::int32_t pid, std::chrono::milliseconds timeout,
                                const std::function<void()>& whileWaiting) {
  const auto found = m_children.find(pid);
  if (found == m_children.end()) return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Reaped here, the worker is still handed out by reapEnded like any other.
    if (found->second.waitForExit(std::chrono::milliseconds(10))) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (whileWaiting) whileWaiting();
  }
}

std::vector<WorkerRegistry::Ended> WorkerRegistry::reapEnded() {
  // The workers that have ended are those whose pidfds are readable; asking each of
  // hundreds of live ones at every end would cost a system call apiece. One without a
  // pidfd can only be asked. More readable ones than fit here are taken next time.
  std::vector<std::int32_t> candidates;
  std::array<epoll_event, 256> events{};
  const int ready = m_epollFd >= 0 ? ::epoll_wait(m_epollFd, events.data(), static_cast<int>(events.size()), 0) : 0;
  for (int i = 0; i < ready; ++i)
    candidates.push_back(static_cast<std::int32_t>(events[static_cast<std::size_t>(i)].data.u64));
  for (const auto& [pid, child] : m_children) {
    if (child.pidfd() < 0 || m_epollFd < 0) candidates.push_back(pid);
  }
  std::vector<Ended> ended;
  for (const std::int32_t pid : candidates) {
    const auto found = m_children.find(pid);
    if (found == m_children.end()) continue;
    const std::optional<ExitStatus> status = found->second.tryReap();
    if (!status) continue;
    if (m_epollFd >= 0 && found->second.pidfd() >= 0)
      (void)::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, found->second.pidfd(), nullptr);
    ended.push_back({pid, *status});
    m_children.erase(found);
  }
  return ended;
}

void WorkerRegistry::stopAll(std::chrono::milliseconds grace) {
  for (auto& [pid, child] : m_children) (void)child.interrupt();
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!m_children.empty() && std::chrono::steady_clock::now() < deadline) {
    (void)reapEnded();
    if (!m_children.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (auto& [pid, child] : m_children) {
    (void)child.kill();
    (void)child.waitForExit(std::chrono::seconds(2));
  }
  (void)reapEnded();
  m_children.clear();
}

}  // namespace pullvex
