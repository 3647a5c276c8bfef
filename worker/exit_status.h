// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace pullvex::worker {

// Exit statuses of a worker that runs alone, as command-line downloaders use them.
enum class ExitStatus : int {
  Success = 0,
  Generic = 1,
  BadOptions = 2,
  FileIo = 3,
  Network = 4,
  Tls = 5,
  Auth = 6,
  ServerError = 8,
};

}  // namespace pullvex::worker
