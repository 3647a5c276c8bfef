// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/running_program.h"

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

// Runs a program in the background with its output going to two files, and follows it by process
// id until it ends. The constructor leaves a positive m_pid only when the spawn worked. The end of
// the process is learned in poll(), which running() calls and waitForExit() repeats through
// waitUntil(). The destructor kills and reaps a child whose end was not yet recorded.
extern char** environ;

namespace pullvex::test {

RunningProgram::RunningProgram(const std::filesystem::path& program, const std::filesystem::path& outDir,
                               const std::vector<std::string>& args)
    : m_out(outDir / "stdout"), m_err(outDir / "stderr") {
  const std::string path = program.string();
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // posix_spawn returns the error number itself, and m_pid has no defined value after a failure,
  // so it is put back to -1.
  if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
}

RunningProgram::~RunningProgram() {
  // A set m_status means the child is already reaped and its pid may have been reused, so no kill
  // goes out then.
  if (m_pid > 0 && !m_status) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
}

bool RunningProgram::running() {
  poll();
  return m_pid > 0 && !m_status;
}

void RunningProgram::signal(int number) const {
  // Never kill(-1, ...): that would reach every process of the user.
  if (m_pid > 0) ::kill(m_pid, number);
}

int RunningProgram::waitForExit(std::chrono::milliseconds timeout) {
  if (!waitUntil([&] { return !running(); }, timeout)) return -1;
  if (!m_status) return -1;  // never started
  // Exit code 3 gives 3; a program ended by an unhandled SIGTERM gives -1.
  return WIFEXITED(*m_status) ? WEXITSTATUS(*m_status) : -1;
}

int RunningProgram::quit(std::chrono::milliseconds timeout) {
  signal(SIGTERM);
  return waitForExit(timeout);
}

std::string RunningProgram::out() const { return readFile(m_out); }
std::string RunningProgram::err() const { return readFile(m_err); }

void RunningProgram::poll() {
  if (m_pid <= 0 || m_status) return;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, which leaves m_status empty.
  if (::waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
}

std::unique_ptr<RunningProgram> startSessionBus(const std::filesystem::path& socket,
                                                const std::filesystem::path& outDir) {
  auto bus = std::make_unique<RunningProgram>(
    "/usr/bin/dbus-daemon", outDir,
    std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket.string()});
  (void)waitUntil([&] { return std::filesystem::exists(socket) || !bus->running(); }, std::chrono::seconds(10));
  return bus;
}

}  // namespace pullvex::test
