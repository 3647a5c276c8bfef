// SPDX-License-Identifier: GPL-3.0-or-later
// Reads and writes on a descriptor that a signal may interrupt: the retry after EINTR is
// written here once, and every caller sees only real results and real errors.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>

#include <sys/types.h>

namespace pullvex {

// Calls `call` (a system call returning a negative value with errno on failure) again for
// as long as a signal interrupts it, and returns its first other result.
template <typename Call> auto retryingSignals(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// One read(2), retried after a signal.
[[nodiscard]] ssize_t readRetrying(int fd, void* into, std::size_t size);

// Reads until `size` bytes are in or the stream ends: the bytes read, or -1 with errno.
[[nodiscard]] ssize_t readFull(int fd, void* into, std::size_t size);

// Writes all of `bytes`: 0, or the errno of the failed write (EIO when the descriptor
// took nothing).
[[nodiscard]] int writeAll(int fd, std::string_view bytes);

}  // namespace pullvex
