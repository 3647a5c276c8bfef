// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/devtools_pipe.h"

#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts the browser on two pipes and turns its stream of messages into blocking calls. The
// constructor spawns the process and keeps the parent's pipe ends. call() writes a command with a
// fresh id and then takes messages from readMessage() until the answer with that id comes;
// evaluate() builds on it and unwraps a JavaScript value. Messages with another id are dropped, so
// calls must be made one after another. After a failed start m_pid is not positive and call()
// returns nothing.
extern char** environ;

namespace pullvex::test {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

}  // namespace

DevToolsBrowser::DevToolsBrowser(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  int commands[2];
  int answers[2];
  // Close-on-exec keeps the parent's own pipe ends out of the browser, which can then see the end
  // of its input when the parent closes them.
  if (::pipe2(commands, O_CLOEXEC) != 0) return;
  if (::pipe2(answers, O_CLOEXEC) != 0) {
    ::close(commands[0]);
    ::close(commands[1]);
    return;
  }
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, logFd, 1);
  posix_spawn_file_actions_adddup2(&actions, logFd, 2);
  posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
  posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group with the child's own pid as its number, so the destructor can signal
  // -m_pid without hitting the test itself.
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<std::string> args = argv;
  args.emplace_back("--remote-debugging-pipe");
  std::vector<char*> pointers;
  // The pointers are taken after the last argument was added, because growing the vector could
  // move the strings. args must live until the spawn call returns.
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  if (::posix_spawn(&m_pid, pointers[0], &actions, &attributes, pointers.data(), environ) != 0) m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent gives up the ends the browser uses. If it kept the write end of the answers open,
  // read() would not report the end when the browser exits.
  if (logFd >= 0) ::close(logFd);
  ::close(commands[0]);
  ::close(answers[1]);
  m_toBrowser = commands[1];
  m_fromBrowser = answers[0];
}

DevToolsBrowser::~DevToolsBrowser() {
  if (m_pid > 0) {
    (void)call("Browser.close", Json::object(), {}, std::chrono::seconds(5));
    // A second limit of 5 seconds, after the one for the answer to Browser.close. waitpid returns
    // 0 while the browser still runs, so the loop ends at its exit or at the deadline.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(-m_pid, SIGKILL);  // the browser's helpers are in its group
    (void)::waitpid(m_pid, &status, WNOHANG);
  }
  if (m_toBrowser >= 0) ::close(m_toBrowser);
  if (m_fromBrowser >= 0) ::close(m_fromBrowser);
}

std::optional<Json> DevToolsBrowser::readMessage(Clock::time_point deadline) {
  for (;;) {
    // The buffer may hold several messages or part of one. With {"id":1}, a NUL and {"me in it,
    // end is 8; nine bytes are erased and {"me waits for its rest.
    if (const std::size_t end = m_buffer.find('\0'); end != std::string::npos) {
      // The false turns exceptions off: text that is not JSON comes back as discarded and is
      // skipped.
      Json message = Json::parse(m_buffer.substr(0, end), nullptr, false);
      m_buffer.erase(0, end + 1);
      if (!message.is_discarded()) return message;
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Checked after the buffer, so a message that has already arrived is still returned once the
    // time is up.
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{m_fromBrowser, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline decides.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t got = ::read(m_fromBrowser, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    m_buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

std::optional<Json> DevToolsBrowser::call(const std::string& method, const Json& params, const std::string& sessionId,
                                          std::chrono::milliseconds timeout) {
  if (m_pid <= 0) return std::nullopt;
  // Ids are not reused, so a late answer to a call that timed out cannot be taken for the answer
  // to a newer one.
  const int id = m_nextId++;
  Json command{{"id", id}, {"method", method}, {"params", params}};
  if (!sessionId.empty()) command["sessionId"] = sessionId;
  std::string bytes = command.dump();
  bytes.push_back('\0');
  // A pipe may take part of a long command, so the loop goes on from the first byte not yet sent.
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::write(m_toBrowser, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_lastError = method + ": the browser's pipe is closed";
      return std::nullopt;
    }
    sent += static_cast<std::size_t>(n);
  }
  // One deadline covers the whole wait; a stream of events does not extend it.
  const auto deadline = Clock::now() + timeout;
  while (std::optional<Json> message = readMessage(deadline)) {
    if (!message->contains("id") || (*message)["id"] != id) continue;  // events and older answers
    if (message->contains("error")) {
      m_lastError = method + ": " + (*message)["error"].dump();
      return std::nullopt;
    }
    return message->value("result", Json::object());
  }
  m_lastError = method + ": no answer in time";
  return std::nullopt;
}

std::optional<Json> DevToolsBrowser::evaluate(const std::string& sessionId, const std::string& expression,
                                              std::chrono::milliseconds timeout) {
  const std::optional<Json> result =
    call("Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, sessionId,
         timeout);
  if (!result) return std::nullopt;
  // A script that throws still counts as a successful command, so call() does not report it and
  // the details have to be looked for here.
  if (result->contains("exceptionDetails")) {
    m_lastError = "evaluate: " + (*result)["exceptionDetails"].dump();
    return std::nullopt;
  }
  // An undefined result has no "value" and becomes a JSON null, which callers can tell from the
  // empty optional of a failure.
  return result->value("result", Json::object()).value("value", Json());
}

}  // namespace pullvex::test
