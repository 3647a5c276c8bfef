// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/worker_start.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include <poll.h>
#include <unistd.h>

#include "platform/fd_io.h"

namespace pullvex::worker {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kArgsFdOption = "--pullvex-args-fd=";
constexpr std::size_t kMaxArgumentBytes = 1 << 20;
constexpr auto kArgumentTimeout = 10s;
constexpr auto kHandshakeTimeout = 15s;
// The port's backlog may be full for a moment while Pullvex starts hundreds of
// workers or a peer floods it; a port nobody listens on is left after that.
constexpr auto kInitConnectTimeout = 2s;

std::optional<std::vector<std::string>> readArgumentsFrom(int fd) {
  std::string bytes;
  char buffer[8192];
  const auto deadline = std::chrono::steady_clock::now() + kArgumentTimeout;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline || bytes.size() > kMaxArgumentBytes) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = retryingSignals([&] { return poll(&p, 1, 100); });
    if (ready < 0) return std::nullopt;
    if (ready == 0) continue;
    const ssize_t got = readRetrying(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EAGAIN) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const auto end = bytes.find('\0', start);
    args.push_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

std::optional<WorkerInitMessage> awaitAnswer(PortConnection& connection) {
  const auto deadline = std::chrono::steady_clock::now() + kHandshakeTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    ReceiveResult reply = connection.receive(100ms);
    if (reply.hasPacket()) return decodeInitMessage(reply.packet);
    if (reply.status != ReceiveStatus::TimedOut && reply.status != ReceiveStatus::WouldBlock) return std::nullopt;
  }
  return std::nullopt;
}

// Pullvex may send a new speed limit as soon as it has answered: the signal waits,
// queued, until the transfer code has its handler in place (live_rate.h).
void holdLiveRateSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, rateLimitSignal());
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

// The handshake and the report connection; false when a Pullvex answered at the port
// and then failed us.
bool shakeHands(PortConnection connection, WorkerStart& start) {
  holdLiveRateSignal();
  WorkerInitMessage hello;
  hello.mode = kModePlain;
  hello.workerTask = static_cast<std::int32_t>(getpid());
  if (!connection.send(encodeInitMessage(hello)).ok()) return false;
  start.answer = awaitAnswer(connection);
  connection.close();
  if (!start.answer) return false;
  auto reports = connectPort(kReportPortName, 2s);
  if (!reports.ok()) return false;
  start.reports = std::move(reports).value();
  return true;
}

bool argumentsOnDescriptor(int argc, char** argv) {
  return argc == 2 && std::string_view(argv[1]).starts_with(kArgsFdOption);
}

std::optional<std::vector<std::string>> workerArguments(int argc, char** argv) {
  if (argumentsOnDescriptor(argc, argv)) {
    const std::string number(std::string_view(argv[1]).substr(kArgsFdOption.size()));
    char* end = nullptr;
    const long fd = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0' || fd < 0 || fd > 1024) return std::nullopt;
    return readArgumentsFrom(static_cast<int>(fd));
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

void meetPullvex(StartResult& result) {
  auto init = connectPort(kInitPortName, kInitConnectTimeout);
  if (!init.ok() || !shakeHands(std::move(init).value(), result.start)) result.outcome = StartOutcome::noPullvex;
}

}  // namespace

StartResult beginWorker(int argc, char** argv) {
  StartResult result;
  auto args = workerArguments(argc, argv);
  if (!args) {
    result.outcome = StartOutcome::badArguments;
    return result;
  }
  result.start.args = std::move(*args);
  result.start.startedByPullvex = argumentsOnDescriptor(argc, argv);
  // Started by hand, it is a plain downloader: a Pullvex that happens to run has not
  // started it and waits for no handshake of its own.
  if (!result.start.startedByPullvex) return result;
  meetPullvex(result);
  return result;
}

StartResult beginForkedWorker(std::vector<std::string> args) {
  StartResult result;
  result.start.args = std::move(args);
  result.start.startedByPullvex = true;
  meetPullvex(result);
  return result;
}

}  // namespace pullvex::worker
