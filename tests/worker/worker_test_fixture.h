// SPDX-License-Identifier: GPL-3.0-or-later
// What every worker test starts from: a private temp dir with PULLVEX_* pointing into
// it, a document root and a save directory, and short names for the report kinds.
#pragma once

#include <gtest/gtest.h>

#include "servers/test_servers.h"
#include "worker/reporter.h"
#include "worker/worker_harness.h"

namespace pullvex::test {

constexpr int k(worker::Kind kind) { return static_cast<int>(kind); }

class WorkerTest : public ::testing::Test {
 protected:
  WorkerTest() : m_env(m_dir.path()) {
    std::filesystem::create_directories(docRoot());
    std::filesystem::create_directories(saveDir());
  }

  [[nodiscard]] std::filesystem::path docRoot() const { return m_dir.path() / "www"; }
  [[nodiscard]] std::filesystem::path saveDir() const { return m_dir.path() / "save"; }
  [[nodiscard]] std::string saved(const std::string& name) const { return (saveDir() / name).string(); }
  [[nodiscard]] const TempDir& dir() const { return m_dir; }

  // A patterned file of `size` bytes in the document root; returns its SHA-256.
  std::string servePattern(const std::string& name, std::int64_t size) {
    EXPECT_TRUE(writePatternFile(docRoot() / name, size));
    return sha256OfPattern(0, size);
  }

  // Replaces the value that follows `option` in args (for example "-t" → "3").
  static std::vector<std::string> with(std::vector<std::string> args, const std::string& option,
                                       const std::string& value) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == option) args[i + 1] = value;
    return args;
  }

  // The options Pullvex puts in front of every URL with an empty profile.
  [[nodiscard]] std::vector<std::string> profileArgs(std::vector<std::string> extra) const {
    std::vector<std::string> args{"--progress=bar:force",
                                  "-t",
                                  "1",
                                  "-T",
                                  "10",
                                  "-Y",
                                  "off",
                                  "-C",
                                  "off",
                                  "--cookies=on",
                                  "-U",
                                  "Pullvex (Linux) 1.0",
                                  "-g",
                                  "off",
                                  "-l",
                                  "0",
                                  "-P",
                                  saveDir().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

 private:
  TempDir m_dir{"pullvex-worker-test"};
  PullvexEnvOverride m_env;
};

}  // namespace pullvex::test
