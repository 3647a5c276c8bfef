// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers every test binary shares: private temp dirs, environment overrides,
// file hashes and patterned files, bounded waits and free loopback ports.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <netinet/in.h>

namespace pullvex::test {

// A fresh directory (mode 0700) under $TMPDIR or /tmp, removed with everything in it
// on destruction. Each instance has its own unique name, so tests can run in parallel.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "pullvex-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
  // path() / relative, as a string.
  [[nodiscard]] std::string file(std::string_view relative) const;

 private:
  std::filesystem::path m_path;
};

// Sets (or, with std::nullopt, unsets) one environment variable and restores the old
// value on destruction.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// Points PULLVEX_ENV, PULLVEX_ENVARC and PULLVEX_RUNTIME into root/env, root/envarc and
// root/runtime (created 0700) for the lifetime of the object.
class PullvexEnvOverride {
 public:
  explicit PullvexEnvOverride(const std::filesystem::path& root);

  [[nodiscard]] const std::filesystem::path& envDir() const { return m_env; }
  [[nodiscard]] const std::filesystem::path& envarcDir() const { return m_envarc; }
  [[nodiscard]] const std::filesystem::path& runtimeDir() const { return m_runtime; }

 private:
  std::filesystem::path m_env;
  std::filesystem::path m_envarc;
  std::filesystem::path m_runtime;
  ScopedEnv m_envVar;
  ScopedEnv m_envarcVar;
  ScopedEnv m_runtimeVar;
};

// Lower-case hex SHA-256; empty when the file cannot be read.
[[nodiscard]] std::string sha256OfFile(const std::filesystem::path& file);
[[nodiscard]] std::string sha256OfBytes(std::string_view bytes);

// The byte at `offset` of the test pattern: cheap to compute, differs between
// neighbouring blocks, so a misplaced or repeated range changes the hash.
[[nodiscard]] char patternByte(std::int64_t offset);
[[nodiscard]] std::string patternBytes(std::int64_t offset, std::int64_t length);
// Writes `size` bytes of the pattern to `file` (fast: 1 MiB writes).
[[nodiscard]] bool writePatternFile(const std::filesystem::path& file, std::int64_t size);
// SHA-256 of pattern bytes [offset, offset + length) without a file.
[[nodiscard]] std::string sha256OfPattern(std::int64_t offset, std::int64_t length);

[[nodiscard]] bool writeFile(const std::filesystem::path& file, std::string_view bytes);
// Empty when the file cannot be read.
[[nodiscard]] std::string readFile(const std::filesystem::path& file);

// Polls `done` every `interval` until it returns true (→ true) or `timeout` passes (→ false).
[[nodiscard]] bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                             std::chrono::milliseconds interval = std::chrono::milliseconds(10));

// A TCP port on 127.0.0.1 that was free a moment ago, picked at random from a range
// below the kernel's ephemeral ports so parallel tests rarely collide.
[[nodiscard]] std::uint16_t freeTcpPort();
// 127.0.0.1:port, ready for bind() or connect().
[[nodiscard]] sockaddr_in loopbackAddress(std::uint16_t port);
// True once something accepts connections on 127.0.0.1:port.
[[nodiscard]] bool canConnect(std::uint16_t port);
[[nodiscard]] bool waitForPort(std::uint16_t port, std::chrono::milliseconds timeout);

// Result of running a program to its end.
struct ProgramRun {
  int exitStatus = -1;    // exit code, or -1 when it did not exit normally
  int termSignal = 0;     // the signal that ended it, if any
  bool timedOut = false;  // killed after the time-out
  std::string stdoutText;
  std::string stderrText;
};

// Runs argv[0] (a path) with argv, stdin on /dev/null, in `workDir` when not empty.
// When `fd3Args` is set, fd 3 is a pipe carrying those strings NUL-terminated, then EOF.
// Kills the program after `timeout`.
[[nodiscard]] ProgramRun runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                                    const std::filesystem::path& workDir = {},
                                    const std::optional<std::vector<std::string>>& fd3Args = std::nullopt);

// The build tree's program directory (where pullvex and worker/wget live).
[[nodiscard]] std::filesystem::path progDir();

// A child of this process as /proc shows it: its pid and its state letter ('Z' once it has
// ended unreaped).
struct ChildProcess {
  int pid = 0;
  char state = 0;
};
[[nodiscard]] std::vector<ChildProcess> childrenOfThisProcess();

}  // namespace pullvex::test
