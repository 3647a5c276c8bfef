// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/instance_lock.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/paths.h"

namespace pullvex {

// Opens or creates the lock file and takes an exclusive flock on it without waiting. The returned
// InstanceLock carries the descriptor, so the caller must keep it for as long as the lock is to
// hold.
PlatformResult<InstanceLock> acquireInstanceLockIn(const std::filesystem::path& dir) {
  const auto path = dir / kInstanceLockName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Saved at once, because building the message may change errno.
    const int error = errno;
    return PlatformError{error, "Cannot open the lock file " + path.string() + ": " + std::strerror(error)};
  }
  // Takes over the descriptor before the flock, so the error returns below need no close of their
  // own.
  InstanceLock lock(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EWOULDBLOCK) return PlatformError{kAlreadyRunning, "Pullvex is already running."};
    return PlatformError{error, "Cannot lock " + path.string() + ": " + std::strerror(error)};
  }
  return lock;
}

PlatformResult<InstanceLock> acquireInstanceLock() {
  auto dir = runtimeDir();
  if (!dir) return dir.error();
  return acquireInstanceLockIn(dir.value());
}

}  // namespace pullvex
