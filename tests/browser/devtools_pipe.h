// SPDX-License-Identifier: GPL-3.0-or-later
// A headless Chromium driven over its DevTools protocol on a pipe
// (--remote-debugging-pipe: commands in on fd 3, answers and events out on fd 4, each
// message JSON ended by a NUL byte). The browser runs in a process group of its own,
// closed with Browser.close and killed with its helpers at destruction.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

namespace pullvex::test {

class DevToolsBrowser {
 public:
  // argv[0] is the browser; --remote-debugging-pipe is added. stdout and stderr go to log.
  DevToolsBrowser(const std::vector<std::string>& argv, const std::filesystem::path& log);
  ~DevToolsBrowser();
  DevToolsBrowser(const DevToolsBrowser&) = delete;
  DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

  [[nodiscard]] bool started() const { return m_pid > 0; }

  // The command's "result", or nothing after an "error" answer or the timeout; the
  // error text is kept in lastError().
  std::optional<nlohmann::json> call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                                     const std::string& sessionId = {},
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Evaluates JavaScript in a session, awaiting a promise; the value, or nothing when
  // it threw.
  std::optional<nlohmann::json> evaluate(const std::string& sessionId, const std::string& expression,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
  [[nodiscard]] const std::string& lastError() const { return m_lastError; }

 private:
  std::optional<nlohmann::json> readMessage(std::chrono::steady_clock::time_point deadline);

  pid_t m_pid = -1;
  int m_toBrowser = -1;
  int m_fromBrowser = -1;
  int m_nextId = 1;
  std::string m_buffer;
  std::string m_lastError;
};

}  // namespace pullvex::test
