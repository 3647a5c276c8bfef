// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/epoll_watch.h"

#include <cerrno>
#include <cstring>

namespace pullvex {

PlatformResult<EpollSet> EpollSet::open(int first, const std::string& what) {
  UniqueFd fd(::epoll_create1(EPOLL_CLOEXEC));
  if (!fd.valid() || !watchReadable(fd.get(), first)) return PlatformError{errno, what + ": " + std::strerror(errno)};
  return EpollSet(std::move(fd));
}

}  // namespace pullvex
