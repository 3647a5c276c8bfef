// SPDX-License-Identifier: GPL-3.0-or-later
// One Pullvex per user: an flock()ed file in the runtime directory, held for as long
// as the program runs (the kernel drops it when the process ends, however it ends).
#pragma once

#include <filesystem>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace pullvex {

inline constexpr const char* kInstanceLockName = "Pullvex.lock";
// The error code of acquireInstanceLock when another Pullvex holds the lock.
inline constexpr int kAlreadyRunning = -1;

class InstanceLock {
 public:
  InstanceLock() = default;
  explicit InstanceLock(int fd) : m_fd(fd) {}

  [[nodiscard]] bool held() const { return m_fd.valid(); }
  void release() { m_fd.reset(); }  // closing drops the flock

 private:
  UniqueFd m_fd;
};

// The held lock, or an error whose code is kAlreadyRunning when another instance has
// it (any other code is a system error, e.g. no usable runtime directory).
[[nodiscard]] PlatformResult<InstanceLock> acquireInstanceLock();
// The same in a given directory (tests).
[[nodiscard]] PlatformResult<InstanceLock> acquireInstanceLockIn(const std::filesystem::path& dir);

}  // namespace pullvex
