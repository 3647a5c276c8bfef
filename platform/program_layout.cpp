// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/program_layout.h"

#include <system_error>

#include "platform/paths.h"
#include "pullvex_config.h"

namespace pullvex {
namespace fs = std::filesystem;

namespace {

bool isBuildTree(const fs::path& progDir) {
  std::error_code error;
  // With the error_code overload a missing or unreadable path gives false instead of throwing, so
  // it counts as installed.
  return fs::is_regular_file(progDir / "worker" / "wget", error);
}

}  // namespace

ProgramLayout programLayout(const fs::path& progDir) {
  // An empty progDir skips the disk check and yields relative paths such as worker/wget.
  if (progDir.empty() || isBuildTree(progDir))
    return {progDir, progDir / "worker" / "wget", progDir, progDir / "locale"};
  // Folds ".." as text, without resolving symlinks or needing the path to exist: /opt/x/bin with
  // ../libexec/pullvex becomes /opt/x/libexec/pullvex.
  const fs::path workerHome = (progDir / PULLVEX_INSTALL_WORKER_HOME).lexically_normal();
  return {workerHome, workerHome / "worker" / "wget", (progDir / PULLVEX_INSTALL_DATA_DIR).lexically_normal(),
          (progDir / PULLVEX_INSTALL_LOCALE_DIR).lexically_normal()};
}

ProgramLayout programLayout() { return programLayout(progDir()); }

}  // namespace pullvex
