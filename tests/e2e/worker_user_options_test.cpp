// SPDX-License-Identifier: GPL-3.0-or-later
// Options a user sets in a profile or types as a URL, checked on the real worker
// against nginx on loopback: the worker runs alone, as a command-line downloader does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "servers/test_servers.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WorkerUserOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::create_directories(m_root.path() / "www"));
    ASSERT_TRUE(fs::create_directories(m_root.path() / "out"));
    m_server = std::make_unique<test::NginxServer>(m_root.path() / "www");
  }

  bool startServer() { return m_server->start(); }

  test::ProgramRun runWorker(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) {
    std::vector<std::string> argv{(test::progDir() / "worker" / "wget").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::runProgram(argv, timeout, m_root.path() / "out");
  }

  test::TempDir m_root{"pullvex-e2e-options"};
  std::unique_ptr<test::NginxServer> m_server;
};

// 1 MiB at 256 KiB/s takes about four seconds; without the limit loopback needs a few
// milliseconds. Only a lower bound is checked, so a slow machine cannot make it fail.
TEST_F(WorkerUserOptions, LimitRateSlowsTheTransferDown) {
  constexpr std::int64_t kSize = 1024 * 1024;
  ASSERT_TRUE(test::writePatternFile(m_root.path() / "www" / "limited.bin", kSize));
  ASSERT_TRUE(startServer());

  const auto started = std::chrono::steady_clock::now();
  const test::ProgramRun run = runWorker({"--limit-rate=256k", m_server->url("/limited.bin")}, 60s);
  const auto took = std::chrono::steady_clock::now() - started;

  ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
  EXPECT_EQ(test::sha256OfFile(m_root.path() / "out" / "limited.bin"), test::sha256OfPattern(0, kSize));
  EXPECT_GE(took, 2s) << "the transfer was not limited to 256 KiB/s";
}

// A URL typed or pasted with blanks and non-ASCII letters, as browsers show them:
// the worker encodes them in the request and saves under the decoded name.
TEST_F(WorkerUserOptions, UrlWithBlanksAndUtf8IsFetched) {
  constexpr std::int64_t kSize = 4096;
  const std::string name = "name with space \xc3\xbc.bin";
  ASSERT_TRUE(test::writePatternFile(m_root.path() / "www" / name, kSize));
  ASSERT_TRUE(startServer());

  const test::ProgramRun run = runWorker({m_server->url("/" + name)}, 30s);

  ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
  EXPECT_EQ(test::sha256OfFile(m_root.path() / "out" / name), test::sha256OfPattern(0, kSize));
}

}  // namespace
}  // namespace pullvex
