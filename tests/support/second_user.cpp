// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/second_user.h"

#include <chrono>
#include <filesystem>
#include <vector>

#include "support/test_support.h"

namespace pullvex::test {

int runAsRootOfOwnUserNamespace(const std::string& testName, std::string& output) {
  std::error_code error;
  // Read now: unshare would resolve /proc/self/exe to itself.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return -1;
  std::vector<std::string> argv = {"/usr/bin/unshare", "--user", "--map-root-user", "--map-auto", "--mount"};
  argv.push_back(self.string());
  argv.push_back("--gtest_filter=" + testName);
  const ProgramRun run = runProgram(argv, std::chrono::minutes(2));
  output = run.stdoutText + run.stderrText;
  return run.exitStatus;
}

}  // namespace pullvex::test
