// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/worker_launcher.h"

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

bool WorkerRegistry::kill(std::int32_t pid) {
  const auto found = m_children.find(pid);
  return found != m_children.end() && found->second.kill();
}

bool WorkerRegistry::contains(std::int32_t pid) const { return m_children.count(pid) != 0; }

std::vector<WorkerRegistry::Ended> WorkerRegistry::reapEnded() {
  std::vector<Ended> ended;
  for (auto it = m_children.begin(); it != m_children.end();) {
    auto status = it->second.tryReap();
    if (!status) {
      ++it;
      continue;
    }
    if (m_epollFd >= 0 && it->second.pidfd() >= 0)
      (void)::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, it->second.pidfd(), nullptr);
    ended.push_back({it->first, *status});
    it = m_children.erase(it);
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
