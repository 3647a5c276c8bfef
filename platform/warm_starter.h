// SPDX-License-Identifier: GPL-3.0-or-later
// Pullvex's side of its warm worker (warm_messages.h): a worker program that has
// loaded its transfer code once and forks each new worker from there, so that a start
// costs a fork instead of an exec and a full library load. Every worker it forks is this
// process's own child (CLONE_PARENT): held, signalled and reaped here as a spawned one
// is, and unharmed when the warm worker itself ends.
//
// Nothing here blocks. A start that cannot be sent, or whose warm worker ended before
// it answered, comes back as lost, for the caller to spawn instead; a warm worker that
// ends is started again on a later warmUp, at most once every kWarmRestartPause.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/unique_fd.h"

namespace pullvex {

inline constexpr std::chrono::seconds kWarmRestartPause{5};

class WarmStarter {
 public:
  struct Started {
    std::uint64_t ticket = 0;
    ChildProcess child;  // invalid: lost, to be spawned instead
  };

  explicit WarmStarter(std::string program) : m_program(std::move(program)) {}
  // Ends the warm worker; a worker it forks meanwhile is killed and reaped.
  ~WarmStarter();
  WarmStarter(const WarmStarter&) = delete;
  WarmStarter& operator=(const WarmStarter&) = delete;

  // Starts the warm worker when none runs (see kWarmRestartPause).
  void warmUp();
  [[nodiscard]] bool running() const { return m_channel.valid(); }
  [[nodiscard]] pid_t pid() const { return running() ? m_process.pid() : 0; }
  // The channel, readable while answers (or the warm worker's end) wait; -1 when none.
  [[nodiscard]] int pollFd() const { return m_channel.get(); }
  // Asks for a worker with these arguments (those a spawned worker reads on fd 3) and
  // this process's environment; false, and nothing sent, when it cannot go now.
  [[nodiscard]] bool submit(std::uint64_t ticket, const std::vector<std::string>& args);
  // The answers that have come, and the lost starts once the warm worker has ended.
  [[nodiscard]] std::vector<Started> take();
  // Starts asked for and not yet answered.
  [[nodiscard]] std::size_t waiting() const { return m_waiting.size(); }

 private:
  void ended();

  std::string m_program;
  ChildProcess m_process;
  UniqueFd m_channel;
  std::set<std::uint64_t> m_waiting;
  std::chrono::steady_clock::time_point m_lastStart{};
  bool m_everStarted = false;
};

}  // namespace pullvex
