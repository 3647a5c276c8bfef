// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fd_io.h"

#include <unistd.h>

namespace pullvex {

ssize_t readRetrying(int fd, void* into, std::size_t size) {
  return retryingSignals([&] { return ::read(fd, into, size); });
}

ssize_t readFull(int fd, void* into, std::size_t size) {
  auto* bytes = static_cast<char*>(into);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = readRetrying(fd, bytes + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = retryingSignals([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (written < 0) return errno;
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace pullvex
