// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/warm_worker.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <string_view>
#include <vector>

#include <dlfcn.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/fd_io.h"
#include "platform/warm_messages.h"
#include "worker/exit_status.h"
#include "worker/transfer_loader.h"
#include "worker/worker_start.h"

extern char** environ;

namespace pullvex::worker {
namespace {

constexpr std::string_view kSpawnedArgument = "--pullvex-args-fd=3";
// The new worker's command line is made a spawned worker's in place.
static_assert(kSpawnedArgument.size() == kWarmWorkerArgument.size());

// Only our parent, as our user, at the other end of a local packet socket on fd 3.
bool channelFromParent() {
  int type = 0;
  socklen_t typeLength = sizeof type;
  if (::getsockopt(kWarmChannelFd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_SEQPACKET)
    return false;
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(kWarmChannelFd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
  return peer.uid == ::getuid() && peer.pid == ::getppid();
}

// The transfer code with every symbol bound once here, so no new worker binds it again;
// its libraries' own set-up (libcurl's and the TLS library's) done once as well.
bool loadTransferCode() {
  const std::filesystem::path path = besideProgram(kTransferModule);
  void* module = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return false;
  using Warm = void (*)();
  if (auto* warm = reinterpret_cast<Warm>(::dlsym(module, kTransferWarmEntry))) warm();
  return true;
}

// The new worker's environment, kept for its whole life.
void takeEnvironment(std::vector<std::string> environment) {
  static std::vector<std::string> kept;
  static std::vector<char*> pointers;
  kept = std::move(environment);
  pointers.clear();
  for (std::string& entry : kept) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  environ = pointers.data();
}

bool answer(const WarmReply& reply) {
  const std::vector<std::uint8_t> packet = encodeWarmReply(reply);
  return retryingSignals([&] { return ::send(kWarmChannelFd, packet.data(), packet.size(), MSG_NOSIGNAL); }) ==
         static_cast<ssize_t>(packet.size());
}

// The new worker answers for itself before anything else: Pullvex learns of every worker
// forked for it, even when the warm worker is killed right after the fork.
[[noreturn]] void runForkedWorker(std::span<const std::uint8_t> packet, std::uint64_t ticket, char** argv) {
  if (!answer({ticket, static_cast<std::int32_t>(::getpid()), 0})) ::_exit(static_cast<int>(ExitStatus::Generic));
  ::close_range(3, ~0U, 0);  // the channel, and anything a library of ours opened
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  std::memcpy(argv[1], kSpawnedArgument.data(), kSpawnedArgument.size());
  std::optional<WarmRequest> request = decodeWarmRequest(packet);
  if (!request) ::_exit(static_cast<int>(ExitStatus::BadOptions));
  takeEnvironment(std::move(request->environment));
  std::setlocale(LC_MESSAGES, "");
  ::_exit(finishWorker(beginForkedWorker(std::move(request->args))));
}

// A child of our parent's. Not glibc's fork(), which cannot name another parent; the
// warm worker has a single thread and holds no lock, so the raw call leaves the child
// nothing to undo.
pid_t forkForParent() {
  return static_cast<pid_t>(::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace

bool isWarmWorkerStart(int argc, char** argv) { return argc == 2 && argv[1] == kWarmWorkerArgument; }

int runWarmWorker(char** argv) {
  if (!channelFromParent() || !loadTransferCode()) return static_cast<int>(ExitStatus::Generic);
  std::vector<std::uint8_t> packet(kMaxWarmRequest + 1);
  for (;;) {
    const ssize_t got = retryingSignals([&] { return ::recv(kWarmChannelFd, packet.data(), packet.size(), 0); });
    if (got <= 0) return got == 0 ? 0 : static_cast<int>(ExitStatus::Generic);  // Pullvex is done
    const std::span<const std::uint8_t> request(packet.data(), static_cast<std::size_t>(got));
    const std::optional<std::uint64_t> ticket = warmRequestTicket(request);
    if (!ticket) return static_cast<int>(ExitStatus::Generic);
    const pid_t child = forkForParent();
    if (child == 0) runForkedWorker(request, *ticket, argv);
    if (child < 0 && !answer({*ticket, 0, errno})) return static_cast<int>(ExitStatus::Generic);
  }
}

}  // namespace pullvex::worker
