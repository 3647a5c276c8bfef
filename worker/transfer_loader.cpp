// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/transfer_loader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>

#include "worker/exit_status.h"

namespace pullvex::worker {

namespace {

int failed(const char* why) {
  std::fprintf(stderr, "wget: cannot load %s: %s\n", kTransferModule, why ? why : "unknown error");
  return static_cast<int>(ExitStatus::Generic);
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

  std::vector<const char*> args;
  for (const std::string& arg : start.args) args.push_back(arg.c_str());
  const std::vector<std::uint8_t> answer =
    start.answer ? encodeInitMessage(*start.answer) : std::vector<std::uint8_t>{};
  TransferStart given;
  given.args = args.data();
  given.argCount = args.size();
  given.startedByPullvex = start.startedByPullvex;
  given.answer = start.answer ? answer.data() : nullptr;
  given.answerSize = answer.size();
  if (start.reports) {
    given.reportFd = fcntl(start.reports->fd(), F_DUPFD_CLOEXEC, 0);
    const int error = errno;
    start.reports->close();
    if (given.reportFd < 0) {
      std::fprintf(stderr, "wget: cannot hand on the report connection: %s\n", std::strerror(error));
      return static_cast<int>(ExitStatus::Generic);
    }
  }
  return entry(&given);
}

WorkerStart startFrom(const TransferStart& given) {
  WorkerStart start;
  start.args.assign(given.args, given.args + given.argCount);
  start.startedByPullvex = given.startedByPullvex;
  if (given.answer) start.answer = decodeInitMessage(std::span(given.answer, given.answerSize));
  if (given.reportFd >= 0) start.reports = PortConnection(given.reportFd);
  return start;
}

}  // namespace pullvex::worker
