// SPDX-License-Identifier: GPL-3.0-or-later
// Starting and stopping helper processes (workers, the user's commands after a
// download) without a shell in between: posix_spawn, stdin/stdout/stderr on /dev/null,
// no other inherited fds, default signal dispositions and an empty signal mask.
// Each child is held through a pidfd, so a child that has ended and been reaped is
// never signalled, and a reused pid never hit.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/result.h"

namespace pullvex {

struct ExitStatus {
  bool exited = false;  // ended through exit(); else killed by signalNumber
  int exitCode = 0;
  int signalNumber = 0;
  [[nodiscard]] bool success() const { return exited && exitCode == 0; }
};

// One started child; move-only. The owner reaps it (tryReap / waitForExit); the
// destructor only tries a last non-blocking reap and closes the pidfd.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(pid_t pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) {}
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  [[nodiscard]] pid_t pid() const { return m_pid; }
  // Readable once the child has ended (for an event loop); -1 when the kernel has no
  // pidfds or the child is reaped.
  [[nodiscard]] int pidfd() const { return m_pidfd; }
  [[nodiscard]] bool valid() const { return m_pid > 0; }
  [[nodiscard]] bool reaped() const { return m_status.has_value(); }
  [[nodiscard]] const std::optional<ExitStatus>& exitStatus() const { return m_status; }

  // Sends SIGINT (the worker's stop request). False when the child has ended; an
  // ended child is reaped on the way (its status is then in exitStatus()).
  bool interrupt();
  // Sends SIGKILL. False when the child has ended.
  bool kill();
  bool sendSignal(int signalNumber);
  // Queues signalNumber with value as its payload (si_value.sival_ptr, SI_QUEUE), for a
  // child whose handler reads it. False when the child has ended.
  bool sendSignalWithValue(int signalNumber, std::int64_t value);
  // Reaps the child if it has ended (never blocks); the status once reaped.
  std::optional<ExitStatus> tryReap();
  // Waits at most timeout for the child to end and reaps it.
  std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout);

 private:
  void release();

  pid_t m_pid = -1;
  int m_pidfd = -1;
  std::optional<ExitStatus> m_status;
};

// Starts path with argv (argv[0] included) and no shell. With extraArgsOnFd3, fd 3 of
// the child reads those arguments as NUL-terminated strings, then EOF; the parent
// never blocks on a child that does not read them for longer than a few seconds (the
// child is then killed and an error returned).
[[nodiscard]] PlatformResult<ChildProcess>
spawnProcess(const std::string& path, const std::vector<std::string>& argv,
             const std::optional<std::vector<std::string>>& extraArgsOnFd3 = std::nullopt);

// Starts path with argv and no shell, as spawnProcess does, with descriptor as the
// child's fd 3 (a channel the caller keeps the other end of).
[[nodiscard]] PlatformResult<ChildProcess>
spawnProcessWithDescriptor(const std::string& path, const std::vector<std::string>& argv, int descriptor);

// A child of this process that another process started on its behalf (clone with
// CLONE_PARENT), held through a new pidfd from here on. Invalid when pid is not a child
// of this process. Safe from pid reuse: a child stays until this process reaps it.
[[nodiscard]] ChildProcess adoptChild(pid_t pid);

// Whether pid is a child of this process (its parent in /proc/PID/stat is us): a
// process that connects to a port can be told from one this process started.
[[nodiscard]] bool isChildOfThisProcess(pid_t pid);

// A variable the command gets in its environment, besides the program's own.
struct EnvironmentValue {
  std::string name;  // letters, digits and "_", not starting with a digit
  std::string value;
};

// Runs the user's command text through /bin/sh -c, detached, stdio on /dev/null. The
// command is not waited for and leaves no zombie (the intermediate shell is reaped at
// once; the command itself is adopted by init). The values reach the command's
// environment only: neither they nor the command text are parsed by another shell.
[[nodiscard]] PlatformStatus runShellCommand(const std::string& commandText,
                                             const std::vector<EnvironmentValue>& environment = {});

}  // namespace pullvex
