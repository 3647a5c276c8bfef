// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace pullvex {
using Clock = std::chrono::steady_clock;
namespace {

// How long the parent keeps feeding fd 3 to a child that does not read it.
constexpr auto kArgumentFeedTimeout = std::chrono::seconds(5);

#ifndef P_PIDFD
constexpr idtype_t P_PIDFD = static_cast<idtype_t>(3);
#endif

PlatformError systemError(int code, const std::string& what) {
  return PlatformError{code, what + ": " + std::strerror(code)};
}

int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int pidfdSendSignal(int pidfd, int signalNumber) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0));
}

ExitStatus statusFrom(const siginfo_t& info) {
  ExitStatus status;
  status.exited = info.si_code == CLD_EXITED;
  if (status.exited)
    status.exitCode = info.si_status;
  else
    status.signalNumber = info.si_status;
  return status;
}

std::vector<char> joinArguments(const std::vector<std::string>& arguments) {
  std::vector<char> payload;
  for (const auto& argument : arguments) {
    payload.insert(payload.end(), argument.begin(), argument.end());
    payload.push_back('\0');
  }
  return payload;
}

// Writes as much as the pipe takes now; the count written, or -1 with errno.
ssize_t writeSome(int fd, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t put = ::write(fd, data, size);
    if (put >= 0 || errno != EINTR) return put;
  }
}

// Keeps a write to a pipe whose reader has gone from raising SIGPIPE (which would end
// the whole program): the signal is blocked for this thread and, if the write raised
// it, taken back before the old mask returns.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&m_pipeOnly);
    sigaddset(&m_pipeOnly, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &m_pipeOnly, &m_old);
  }
  ~SigpipeGuard() {
    if (!m_wasPending) {
      const timespec now{0, 0};
      while (sigtimedwait(&m_pipeOnly, nullptr, &now) == SIGPIPE) {}
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t m_pipeOnly;
  sigset_t m_old;
  bool m_wasPending = false;
};

// Feeds the rest of the payload to a running child until deadline; 0 when all went,
// else why not.
int feedRest(int fd, const std::vector<char>& payload, std::size_t done, Clock::time_point deadline) {
  SigpipeGuard guard;
  while (done < payload.size()) {
    const ssize_t put = writeSome(fd, payload.data() + done, payload.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno != EAGAIN) return errno;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd entry{fd, POLLOUT, 0};
    if (::poll(&entry, 1, static_cast<int>(left)) < 0 && errno != EINTR) return errno;
    if (entry.revents & POLLERR) return EPIPE;
  }
  return 0;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&m_actions);
    posix_spawnattr_init(&m_attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&m_actions);
    posix_spawnattr_destroy(&m_attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // stdio on /dev/null, optionally fd 3 from argumentsFd, nothing else inherited;
  // default signal handling and an empty mask whatever the parent blocks or catches.
  int prepare(int argumentsFd) {
    int error = 0;
    for (int fd = 0; fd <= 2 && !error; ++fd)
      error = posix_spawn_file_actions_addopen(&m_actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    if (!error && argumentsFd >= 0) error = posix_spawn_file_actions_adddup2(&m_actions, argumentsFd, 3);
    if (!error) error = posix_spawn_file_actions_addclosefrom_np(&m_actions, argumentsFd >= 0 ? 4 : 3);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (!error) error = posix_spawnattr_setsigmask(&m_attributes, &none);
    if (!error) error = posix_spawnattr_setsigdefault(&m_attributes, &all);
    if (!error) error = posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return error;
  }

  int spawn(pid_t* pid, const std::string& path, const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return posix_spawn(pid, path.c_str(), &m_actions, &m_attributes, pointers.data(), environ);
  }

 private:
  posix_spawn_file_actions_t m_actions;
  posix_spawnattr_t m_attributes;
};

}  // namespace

// ---- ChildProcess ----

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_pidfd(std::exchange(other.m_pidfd, -1)),
      m_status(std::exchange(other.m_status, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    m_pid = std::exchange(other.m_pid, -1);
    m_pidfd = std::exchange(other.m_pidfd, -1);
    m_status = std::exchange(other.m_status, std::nullopt);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  if (m_pid > 0 && !m_status) (void)tryReap();
  if (m_pidfd >= 0) ::close(std::exchange(m_pidfd, -1));
  m_pid = -1;
}

bool ChildProcess::sendSignal(int signalNumber) {
  // A child that has ended is reaped rather than signalled (a zombie would take the
  // signal without complaint).
  if (m_pid <= 0 || tryReap()) return false;
  // Without pidfds the pid is still safe while unreaped: only this object reaps it.
  if (m_pidfd < 0) return ::kill(m_pid, signalNumber) == 0;
  return pidfdSendSignal(m_pidfd, signalNumber) == 0;
}

bool ChildProcess::sendSignalWithValue(int signalNumber, std::int64_t value) {
  if (m_pid <= 0 || tryReap()) return false;
  sigval payload{};
  payload.sival_ptr = reinterpret_cast<void*>(static_cast<std::intptr_t>(value));
  if (m_pidfd < 0) return ::sigqueue(m_pid, signalNumber, payload) == 0;
  siginfo_t info{};
  info.si_signo = signalNumber;
  info.si_code = SI_QUEUE;
  info.si_pid = ::getpid();
  info.si_uid = ::getuid();
  info.si_value = payload;
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, m_pidfd, signalNumber, &info, 0)) == 0;
}

bool ChildProcess::interrupt() { return sendSignal(SIGINT); }

bool ChildProcess::kill() { return sendSignal(SIGKILL); }

std::optional<ExitStatus> ChildProcess::tryReap() {
  if (m_status || m_pid <= 0) return m_status;
  siginfo_t info{};
  bool byPidfd = m_pidfd >= 0;
  for (;;) {
    const int done = retryingSignals([&] {
      return byPidfd ? ::waitid(P_PIDFD, static_cast<id_t>(m_pidfd), &info, WEXITED | WNOHANG)
                     : ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG);
    });
    if (done == 0) break;
    if (errno == EINVAL && byPidfd) {  // a kernel with pidfds but without P_PIDFD
      byPidfd = false;
      continue;
    }
    // ECHILD: someone else reaped it; it has ended all the same.
    m_status = ExitStatus{};
    return m_status;
  }
  if (info.si_pid == 0) return std::nullopt;  // still running
  m_status = statusFrom(info);
  return m_status;
}

std::optional<ExitStatus> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto status = tryReap()) return status;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    if (m_pidfd >= 0) {
      pollfd entry{m_pidfd, POLLIN, 0};
      ::poll(&entry, 1, static_cast<int>(left));
    } else {
      ::usleep(static_cast<useconds_t>(std::min<long long>(left, 10) * 1000));
    }
  }
}

// ---- spawning ----

PlatformResult<ChildProcess> spawnProcess(const std::string& path, const std::vector<std::string>& argv,
                                          const std::optional<std::vector<std::string>>& extraArgsOnFd3) {
  if (argv.empty()) return PlatformError{EINVAL, "No program name for " + path};
  UniqueFd readEnd;
  UniqueFd writeEnd;
  std::vector<char> payload;
  std::size_t written = 0;
  if (extraArgsOnFd3) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return systemError(errno, "Cannot create a pipe");
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
    // dup2 onto the same number would keep close-on-exec set: keep the end off fd 3.
    if (readEnd.get() == 3) readEnd.reset(::fcntl(3, F_DUPFD_CLOEXEC, 4));
    ::fcntl(writeEnd.get(), F_SETFL, O_NONBLOCK);
    payload = joinArguments(*extraArgsOnFd3);
    // Most command lines fit the pipe at once; grow it for long ones, then write what
    // fits before the child exists, so a child that never reads cannot hold us.
    if (payload.size() > 65536)
      ::fcntl(writeEnd.get(), F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(payload.size(), 1 << 20)));
    const ssize_t put = payload.empty() ? 0 : writeSome(writeEnd.get(), payload.data(), payload.size());
    if (put < 0 && errno != EAGAIN) return systemError(errno, "Cannot pass the arguments");
    written = put > 0 ? static_cast<std::size_t>(put) : 0;
  }

  SpawnSetup setup;
  if (const int error = setup.prepare(readEnd.get()); error != 0) return systemError(error, "Cannot start " + path);
  pid_t pid = -1;
  if (const int error = setup.spawn(&pid, path, argv); error != 0) return systemError(error, "Cannot start " + path);
  readEnd.reset();
  ChildProcess child(pid, openPidfd(pid));

  if (written < payload.size()) {
    if (const int error = feedRest(writeEnd.get(), payload, written, Clock::now() + kArgumentFeedTimeout)) {
      child.kill();
      (void)child.waitForExit(std::chrono::seconds(5));
      return PlatformError{error, "The program " + path + " did not take its arguments"};
    }
  }
  return child;  // closing writeEnd gives the child its EOF
}

PlatformResult<ChildProcess> spawnProcessWithDescriptor(const std::string& path, const std::vector<std::string>& argv,
                                                        int descriptor) {
  if (argv.empty()) return PlatformError{EINVAL, "No program name for " + path};
  // dup2 onto the same number would keep close-on-exec set: keep it off fd 3.
  UniqueFd moved;
  if (descriptor == 3) {
    moved.reset(::fcntl(3, F_DUPFD_CLOEXEC, 4));
    if (!moved.valid()) return systemError(errno, "Cannot start " + path);
    descriptor = moved.get();
  }
  SpawnSetup setup;
  if (const int error = setup.prepare(descriptor); error != 0) return systemError(error, "Cannot start " + path);
  pid_t pid = -1;
  if (const int error = setup.spawn(&pid, path, argv); error != 0) return systemError(error, "Cannot start " + path);
  return ChildProcess(pid, openPidfd(pid));
}

ChildProcess adoptChild(pid_t pid) {
  if (!isChildOfThisProcess(pid)) return {};
  return ChildProcess(pid, openPidfd(pid));
}

namespace {

bool validVariableName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

PlatformStatus runShellCommand(const std::string& commandText, const std::vector<EnvironmentValue>& environment) {
  // The first shell puts the command in the background and ends at once; we reap it
  // here, and init adopts the command, so nothing is left to wait for. The text and
  // the values are passed as positional parameters, so this outer shell never parses
  // them: "NAME=\"$2\" /bin/sh -c \"$1\"" hands each value over as it is.
  std::string script;
  std::vector<std::string> argv{"sh", "-c", "", "sh", commandText};
  for (const EnvironmentValue& variable : environment) {
    if (!validVariableName(variable.name)) return PlatformError{EINVAL, "Not a variable name: " + variable.name};
    script += variable.name + "=\"${" + std::to_string(argv.size() - 3) + "}\" ";
    argv.push_back(variable.value);
  }
  argv[2] = script + "/bin/sh -c \"$1\" &";
  auto shell = spawnProcess("/bin/sh", argv);
  if (!shell) return shell.error();
  if (!shell.value().waitForExit(std::chrono::seconds(10))) {
    shell.value().kill();
    (void)shell.value().waitForExit(std::chrono::seconds(5));
    return PlatformError{ETIMEDOUT, "The shell did not start the command"};
  }
  return {};
}

bool isChildOfThisProcess(pid_t pid) {
  if (pid <= 0) return false;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  char buffer[512];
  const ssize_t got = ::read(fd.get(), buffer, sizeof buffer - 1);
  if (got <= 0) return false;
  buffer[got] = '\0';
  // "pid (name) state ppid ...": the name may hold blanks and parentheses, so the
  // fields are counted from its last ')'.
  const char* end = std::strrchr(buffer, ')');
  if (end == nullptr) return false;
  char state = 0;
  int parent = 0;
  if (std::sscanf(end + 1, " %c %d", &state, &parent) != 2) return false;
  return parent == ::getpid();
}

}  // namespace pullvex
