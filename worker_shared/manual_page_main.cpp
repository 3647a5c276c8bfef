// SPDX-License-Identifier: GPL-3.0-or-later
// Writes pullvex-worker(1) from the worker's option table; run by the build.
#include <cstdio>

#include "pullvex_config.h"
#include "worker_shared/option_help.h"

int main() {
  const std::string page = pullvex::worker::workerManPage(PULLVEX_VERSION);
  return std::fputs(page.c_str(), stdout) < 0 ? 1 : 0;
}
