// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for Pullvex when the worker is measured: serves PullvexInitP and PullvexMsgP
// in $PULLVEX_RUNTIME, starts the worker as Pullvex does (one argument, the rest on fd 3),
// answers the handshake and every report, and exits with the worker's status.
// Usage: worker_bench_host WORKER ARG...
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/message_port.h"
#include "platform/worker_messages.h"

// Everything happens in one pass: both ports are opened before the worker is spawned, so they
// exist when it first looks for them. startWorker passes the arguments through a pipe and returns
// the pid, or -1. main then completes a single handshake, answers reports until the connection
// yields no more, and reaps the process. A handshake or report connection that does not arrive
// within its 10 s skips ahead to that final wait.
extern char** environ;

namespace {

using namespace std::chrono_literals;

pid_t startWorker(const char* worker, const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The duplicate on fd 3 survives the exec, while both original pipe ends are close-on-exec. If
  // the worker inherited the write end, it would never see end of file on fd 3.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 3);
  std::string option = "--pullvex-args-fd=3";
  char* argv[] = {const_cast<char*>(worker), option.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, worker, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[0]);
  std::string payload;
  // Every argument ends in a NUL, so "-c" and "5" travel as the five bytes -c\05\0, and an empty
  // argument is a lone NUL.
  for (const auto& a : args) payload.append(a).push_back('\0');
  if (spawned == 0 && write(pipeFds[1], payload.data(), payload.size()) != static_cast<ssize_t>(payload.size()))
    std::fprintf(stderr, "worker_bench_host: short write of the arguments\n");
  close(pipeFds[1]);
  return spawned == 0 ? pid : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: worker_bench_host WORKER ARG...\n");
    return 2;
  }
  auto initPort = pullvex::PortServer::open(pullvex::kInitPortName);
  auto reportPort = pullvex::PortServer::open(pullvex::kReportPortName);
  if (!initPort.ok() || !reportPort.ok()) {
    std::fprintf(stderr, "worker_bench_host: cannot open the ports\n");
    return 1;
  }
  const pid_t pid = startWorker(argv[1], std::vector<std::string>(argv + 2, argv + argc));
  if (pid < 0) return 1;
  auto init = initPort.value().accept(10s);
  if (init) {
    const auto hello = init->receive(10s);
    if (auto message = hello.hasPacket() ? pullvex::decodeInitMessage(hello.packet) : std::nullopt) {
      message->downloadId = 1;
      (void)init->send(pullvex::encodeInitMessage(*message));
    }
    initPort.value().close();
    if (auto reports = reportPort.value().accept(10s)) {
      for (;;) {
        const auto packet = reports->receive(1s);
        // A quiet second is not the end, since a slow download may have nothing to report; only a
        // receive that fails for another reason leaves the loop.
        if (packet.status == pullvex::ReceiveStatus::TimedOut) continue;
        if (!packet.hasPacket()) break;
        (void)reports->send(
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(pullvex::kReportReply), 4));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A worker ended by a signal has no exit status and is given as 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
