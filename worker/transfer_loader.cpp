// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/transfer_loader.h"

#include <cstdio>

#include <dlfcn.h>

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
  using Entry = int (*)(WorkerStart*);
  auto* entry = reinterpret_cast<Entry>(dlsym(module, kTransferEntry));
  if (!entry) return failed(dlerror());
  return entry(&start);
}

}  // namespace pullvex::worker
