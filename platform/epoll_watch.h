// SPDX-License-Identifier: GPL-3.0-or-later
// The two things every event loop over our sockets asks of the kernel: to be woken when
// a descriptor can be read, and which process sits at the other end of a local socket.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <sys/epoll.h>
#include <sys/socket.h>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace pullvex {

// Adds fd to the epoll set for reading; false when the kernel refuses.
inline bool watchReadable(int epollFd, int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  return ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
}

// The pid of the peer of a connected local socket, 0 when the kernel cannot tell.
inline std::int32_t peerPidOf(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return 0;
  return credentials.pid;
}

// An epoll set of descriptors watched for reading, on a descriptor of its own that the
// caller's loop can wait on in turn.
class EpollSet {
 public:
  // A new set watching `first`; the error says what could not be watched, as `what`.
  static PlatformResult<EpollSet> open(int first, const std::string& what);

  [[nodiscard]] int fd() const { return m_fd.get(); }
  [[nodiscard]] bool watch(int fd) const { return watchReadable(m_fd.get(), fd); }
  void unwatch(int fd) const { (void)::epoll_ctl(m_fd.get(), EPOLL_CTL_DEL, fd, nullptr); }
  // The events ready now (never waits): their count, or -1.
  int ready(std::span<epoll_event> events) const {
    return ::epoll_wait(m_fd.get(), events.data(), static_cast<int>(events.size()), 0);
  }

 private:
  explicit EpollSet(UniqueFd fd) : m_fd(std::move(fd)) {}
  UniqueFd m_fd;
};

}  // namespace pullvex
