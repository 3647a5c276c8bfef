// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/transfer_loader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include "worker/exit_status.h"

namespace pullvex::worker {

namespace {

int failed(const char* why) {
  std::fprintf(stderr, "wget: cannot load %s: %s\n", kTransferModule, why ? why : "unknown error");
  return static_cast<int>(ExitStatus::Generic);
}

// TransferStart and the storage it points into, which must outlive the transfer.
struct Crossing {
  std::vector<const char*> args;
  std::vector<std::uint8_t> answer;
  TransferStart start;
};

// The report descriptor moves to the crossing; false when it cannot be handed on.
bool prepareCrossing(WorkerStart& start, Crossing& crossing) {
  for (const std::string& arg : start.args) crossing.args.push_back(arg.c_str());
  if (start.answer) crossing.answer = encodeInitMessage(*start.answer);
  crossing.start.args = crossing.args.data();
  crossing.start.argCount = crossing.args.size();
  crossing.start.startedByPullvex = start.startedByPullvex;
  crossing.start.answer = start.answer ? crossing.answer.data() : nullptr;
  crossing.start.answerSize = crossing.answer.size();
  if (!start.reports) return true;
  crossing.start.reportFd = fcntl(start.reports->fd(), F_DUPFD_CLOEXEC, 0);
  const int error = errno;
  start.reports->close();
  if (crossing.start.reportFd >= 0) return true;
  std::fprintf(stderr, "wget: cannot hand on the report connection: %s\n", std::strerror(error));
  return false;
}

}  // namespace

std::filesystem::path besideProgram(std::string_view name) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path{} : self.parent_path() / name;
}

int runTransfer(WorkerStart& start) {
  const std::filesystem::path path = besideProgram(kTransferModule);
  if (path.empty()) return failed("the program's own path is unknown");
  // Lazy: of libcurl's many libraries a worker calls few functions, and binding only
  // those is a tenth of its start.
  void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!module) return failed(dlerror());
  using Entry = int (*)(const TransferStart*);
  auto* entry = reinterpret_cast<Entry>(dlsym(module, kTransferEntry));
  if (!entry) return failed(dlerror());
  Crossing crossing;
  if (!prepareCrossing(start, crossing)) return static_cast<int>(ExitStatus::Generic);
  return entry(&crossing.start);
}

int finishWorker(StartResult begun) {
  switch (begun.outcome) {
    case StartOutcome::badArguments:
      std::fprintf(stderr, "wget: cannot read the arguments\n");
      return static_cast<int>(ExitStatus::BadOptions);
    case StartOutcome::noPullvex:
      return static_cast<int>(ExitStatus::Generic);
    case StartOutcome::ready:
      break;
  }
  const int status = runTransfer(begun.start);
  // The transfer is over: its file is closed and its last report answered. What exit()
  // would add is only the libraries' teardown (OpenSSL's tables, GnuTLS and the rest),
  // which a process about to end does not need.
  std::fflush(nullptr);
#ifdef __SANITIZE_ADDRESS__
  return status;  // the leak check runs at exit
#else
  _exit(status);
#endif
}

std::optional<WorkerStart> startFrom(const TransferStart& given) {
  WorkerStart start;
  start.args.assign(given.args, given.args + given.argCount);
  start.startedByPullvex = given.startedByPullvex;
  if (given.reportFd >= 0) start.reports = PortConnection(given.reportFd);
  if (given.answer) {
    start.answer = decodeInitMessage(std::span(given.answer, given.answerSize));
    if (!start.answer) return std::nullopt;
  }
  return start;
}

}  // namespace pullvex::worker
