// SPDX-License-Identifier: GPL-3.0-or-later
// A real program of the build tree running in the background while a test talks to it.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace pullvex::test {

// Started at construction with stdin on /dev/null and stdout and stderr into
// outDir/stdout and outDir/stderr (mode 0600); killed at destruction if still running.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& program, const std::filesystem::path& outDir,
                 const std::vector<std::string>& args = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  [[nodiscard]] bool started() const { return m_pid > 0; }
  [[nodiscard]] pid_t pid() const { return m_pid; }
  [[nodiscard]] bool running();
  // Does nothing when the program did not start.
  void signal(int number) const;
  // The exit code, or -1 when it did not exit by itself within the time.
  int waitForExit(std::chrono::milliseconds timeout);
  // SIGTERM, then waitForExit(timeout).
  int quit(std::chrono::milliseconds timeout);
  [[nodiscard]] std::string out() const;
  [[nodiscard]] std::string err() const;

 private:
  void poll();

  std::filesystem::path m_out;
  std::filesystem::path m_err;
  pid_t m_pid = -1;
  std::optional<int> m_status;  // the wait status, once it has ended
};

// A session bus of the test's own (dbus-daemon --session) listening on socket, once the
// socket is there; running() is false when it did not come up within 10 s.
[[nodiscard]] std::unique_ptr<RunningProgram> startSessionBus(const std::filesystem::path& socket,
                                                              const std::filesystem::path& outDir);

}  // namespace pullvex::test
