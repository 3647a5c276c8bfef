// SPDX-License-Identifier: GPL-3.0-or-later
// The two things every event loop over our sockets asks of the kernel: to be woken when
// a descriptor can be read, and which process sits at the other end of a local socket.
#pragma once

#include <cstdint>

#include <sys/epoll.h>
#include <sys/socket.h>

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

}  // namespace pullvex
