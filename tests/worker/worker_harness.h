// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real worker binary the way Pullvex does (arguments on fd 3, handshake on
// PullvexInitP, reports on PullvexMsgP served here) or alone, and keeps what it said.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/worker_messages.h"
#include "support/test_support.h"

namespace pullvex::test {

// What the fake Pullvex answers in the handshake.
struct HandshakeReply {
  std::int32_t mode = -1;  // -1: leave the worker's own value (a plain download)
  std::int64_t rangeFirst = 0;
  std::int64_t rangeLast = 0;
  std::uint32_t segmentIndex = 0;
  std::uint32_t downloadId = 7;
  std::string proxyText{};
  // How long each report takes to be "copied" before its reply, so that a worker which
  // sends on without waiting is caught.
  std::chrono::milliseconds reportReplyDelay{0};
};

struct WorkerReports {
  ProgramRun run;
  bool handshakeSeen = false;
  WorkerInitMessage hello;  // what the worker sent
  std::vector<WorkerReport> reports;
  int sentBeforeReply = 0;  // reports that arrived while the one before was unanswered

  [[nodiscard]] bool has(int kind) const;
  [[nodiscard]] bool has(int kind, const std::string& text) const;
  [[nodiscard]] int count(int kind) const;
  // Text of the first report of that kind, or std::nullopt.
  [[nodiscard]] std::optional<std::string> text(int kind) const;
  [[nodiscard]] int lastKind() const { return reports.empty() ? 0 : reports.back().kind; }
  // Every report as "kind text" lines, for failure messages.
  [[nodiscard]] std::string dump() const;
};

// Called for each report as it arrives (on the serving thread); return false to close
// the report connection at once (Pullvex going away).
using ReportHook = std::function<bool(const WorkerReport&, int workerPid)>;

// The worker binary of this build tree.
[[nodiscard]] std::filesystem::path workerPath();

// Runs the worker with `args` on fd 3, serving both ports in runtimeDir (which must be
// PULLVEX_RUNTIME of this process). Bounded by `timeout`.
[[nodiscard]] WorkerReports runWorkerWithPullvex(const std::vector<std::string>& args, const HandshakeReply& reply,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                                 const ReportHook& hook = {},
                                                 const std::filesystem::path& workDir = {});

// Runs the worker by hand (argv, no ports): messages on stderr, exit status.
[[nodiscard]] ProgramRun runWorkerAlone(const std::vector<std::string>& args,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                        const std::filesystem::path& workDir = {});

// The system's GNU Wget (installed by scripts/setup.sh) with the same arguments, for a
// case run side by side: no wgetrc, no HSTS file, one try, nothing printed.
[[nodiscard]] ProgramRun runSystemWget(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace pullvex::test
