// SPDX-License-Identifier: GPL-3.0-or-later
// The worker against pyftpdlib and tinyproxy.
#include "worker/proxy_rules.h"
#include "worker/worker_test_fixture.h"

namespace pullvex::test {
namespace {

using worker::Kind;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class WorkerFtpTest : public WorkerTest {
 protected:
  void SetUp() override { ASSERT_TRUE(ftp.start()) << ftp.log(); }
  FtpServer ftp{docRoot()};
};

TEST_F(WorkerFtpTest, LoginPassiveAndActiveTransfers) {
  fs::create_directories(docRoot() / "pub");
  const std::string hash = servePattern("pub/data.bin", 2 * 1024 * 1024 + 9);
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    fs::remove(saveDir() / "data.bin");
    std::vector<std::string> extra;
    if (passive) extra.push_back("--passive-ftp");
    extra.push_back(ftp.urlWithLogin("/pub/data.bin"));
    const auto result = runWorkerWithPullvex(profileArgs(extra), {});
    ASSERT_EQ(result.run.exitStatus, 0) << result.dump() << ftp.log();
    EXPECT_EQ(sha256OfFile(saveDir() / "data.bin"), hash);
    EXPECT_TRUE(result.has(k(Kind::FtpLoggingIn), "user")) << result.dump();
    EXPECT_TRUE(result.has(k(Kind::FtpPassword)));
    EXPECT_TRUE(result.has(k(Kind::FtpLoggedIn)));
    EXPECT_TRUE(result.has(k(Kind::FtpCwd), "pub"));
    EXPECT_TRUE(result.has(k(Kind::FtpRetr), "data.bin"));
    EXPECT_TRUE(result.has(k(Kind::FtpRetrDone)));
    EXPECT_TRUE(result.has(passive ? k(Kind::FtpPasvDone) : k(Kind::FtpPortDone))) << result.dump();
    EXPECT_TRUE(result.has(k(Kind::TotalLength), std::to_string(2 * 1024 * 1024 + 9)));
    EXPECT_EQ(result.lastKind(), k(Kind::Succeeded));
    // The password never travels in a report: URLs show it masked.
    for (const auto& r : result.reports) EXPECT_EQ(r.reportText.find("secret"), std::string::npos) << r.kind;
    EXPECT_TRUE(result.has(k(Kind::StartedUrl),
                           "ftp://user:*password*@127.0.0.1:" + std::to_string(ftp.port()) + "/pub/data.bin"));
  }
}

TEST_F(WorkerFtpTest, AnonymousLoginAndWrongPassword) {
  ASSERT_TRUE(writeFile(docRoot() / "open.txt", "anonymous bytes"));
  const auto anonymous = runWorkerWithPullvex(profileArgs({"--passive-ftp", ftp.url("/open.txt")}), {});
  ASSERT_EQ(anonymous.run.exitStatus, 0) << anonymous.dump();
  EXPECT_EQ(readFile(saveDir() / "open.txt"), "anonymous bytes");

  fs::remove(saveDir() / "open.txt");
  const std::string wrong = "ftp://user:nope@127.0.0.1:" + std::to_string(ftp.port()) + "/open.txt";
  const auto refused = runWorkerWithPullvex(profileArgs({"--passive-ftp", wrong}), {});
  EXPECT_TRUE(refused.has(k(Kind::FtpLoginIncorrect))) << refused.dump();
  EXPECT_EQ(refused.lastKind(), k(Kind::Failed));
  EXPECT_FALSE(fs::exists(saveDir() / "open.txt"));
  EXPECT_EQ(runWorkerAlone(profileArgs({"--passive-ftp", wrong})).exitStatus, 6);
}

TEST_F(WorkerFtpTest, MissingFileFailsWithNoSuchFile) {
  const auto result = runWorkerWithPullvex(profileArgs({"--passive-ftp", ftp.urlWithLogin("/absent.bin")}), {});
  EXPECT_TRUE(result.has(k(Kind::FtpNoSuchFile), "absent.bin")) << result.dump();
  EXPECT_EQ(result.lastKind(), k(Kind::Failed));
  EXPECT_FALSE(fs::exists(saveDir() / "absent.bin"));
  EXPECT_EQ(runWorkerAlone(profileArgs({"--passive-ftp", ftp.urlWithLogin("/absent.bin")})).exitStatus, 8);
}

TEST_F(WorkerFtpTest, ResumeSendsRestAndCompletesTheFile) {
  const std::int64_t size = 3 * 1024 * 1024;
  const std::string hash = servePattern("resume.bin", size);
  ASSERT_TRUE(writeFile(saveDir() / "resume.bin", patternBytes(0, 1000001)));
  const auto result = runWorkerWithPullvex(profileArgs({"--passive-ftp", "-c", ftp.urlWithLogin("/resume.bin")}), {});
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  EXPECT_EQ(sha256OfFile(saveDir() / "resume.bin"), hash);
  EXPECT_TRUE(result.has(k(Kind::FtpRest), "1000001")) << result.dump();
  EXPECT_TRUE(result.has(k(Kind::FtpRestDone)));
  EXPECT_TRUE(result.has(k(Kind::RemainingLength), std::to_string(size - 1000001)));
}

TEST_F(WorkerFtpTest, SegmentOverFtp) {
  (void)servePattern("seg.bin", 1000000);
  HandshakeReply reply{.mode = 20, .rangeFirst = 250001, .rangeLast = 500000, .segmentIndex = 1};
  const auto result = runWorkerWithPullvex(profileArgs({"--passive-ftp", ftp.urlWithLogin("/seg.bin")}), reply);
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  EXPECT_EQ(sha256OfFile(saveDir() / "seg.bin.block.1"), sha256OfPattern(250000, 250000));
}

TEST_F(WorkerFtpTest, ProbeFindsTheLengthWithoutTransferring) {
  (void)servePattern("probe.bin", 777777);
  const auto result =
    runWorkerWithPullvex(profileArgs({"--passive-ftp", ftp.urlWithLogin("/probe.bin")}), {.mode = 10});
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump();
  EXPECT_TRUE(result.has(k(Kind::TotalLength), "777777")) << result.dump();
  EXPECT_EQ(result.lastKind(), k(Kind::ProbeDone));
  EXPECT_FALSE(result.has(k(Kind::FtpRetr)));
  EXPECT_FALSE(fs::exists(saveDir() / "probe.bin"));
}

class WorkerProxyTest : public WorkerTest {
 protected:
  void SetUp() override { ASSERT_TRUE(nginx.start()); }
  NginxServer nginx{docRoot()};
};

TEST_F(WorkerProxyTest, ProxyOnUsesTheHandshakeProxyText) {
  const std::string hash = servePattern("via.bin", 700000);
  ProxyServer proxy;
  ASSERT_TRUE(proxy.start()) << proxy.log();
  const auto args = with(profileArgs({nginx.url("/via.bin")}), "-Y", "on");
  HandshakeReply reply;
  reply.proxyText = proxy.hostPort();
  const auto result = runWorkerWithPullvex(args, reply);
  ASSERT_EQ(result.run.exitStatus, 0) << result.dump() << proxy.log();
  EXPECT_EQ(sha256OfFile(saveDir() / "via.bin"), hash);
  EXPECT_NE(proxy.log().find("via.bin"), std::string::npos) << proxy.log();

  // -Y off ignores the proxy text: the request goes straight to the server.
  fs::remove(saveDir() / "via.bin");
  const auto direct = runWorkerWithPullvex(profileArgs({nginx.url("/via.bin?direct")}), reply);
  ASSERT_EQ(direct.run.exitStatus, 0) << direct.dump();
  EXPECT_EQ(proxy.log().find("direct"), std::string::npos);
}

TEST(ProxyRules, NoProxyTakesWgetsRule) {
  struct Case {
    const char* host;
    const char* noProxy;
    bool bypass;
  };
  for (const Case& c :
       {Case{"example", ".example", false}, Case{"a.example", ".example", true}, Case{"a.b.example", ".example", true},
        Case{"example", "example", true}, Case{"a.example", "example", true}, Case{"notexample", "example", false},
        Case{"Host.Example.", "other, .example", true}, Case{"anything", "*", true}, Case{"example", "", false},
        Case{"127.0.0.1", "127.0.0.1", true}}) {
    SCOPED_TRACE(std::string(c.host) + " / " + c.noProxy);
    EXPECT_EQ(worker::bypassesProxy(c.host, c.noProxy), c.bypass);
  }
}

// no_proxy=.localhost still sends "localhost" itself through the proxy, as wget does;
// "localhost" sends it direct. Beside wget with the same proxy and list.
TEST_F(WorkerProxyTest, NoProxyWithALeadingDotSparesOnlySubdomains) {
  servePattern("np.bin", 3000);
  ProxyServer proxy;
  ASSERT_TRUE(proxy.start()) << proxy.log();
  HandshakeReply reply;
  reply.proxyText = proxy.hostPort();
  const ScopedEnv httpProxy("http_proxy", proxy.proxyUrl());
  const std::string local = "http://localhost:" + std::to_string(nginx.port());
  struct Case {
    const char* noProxy;
    bool viaProxy;
  };
  int run = 0;
  for (const Case& c : {Case{".localhost", true}, Case{"localhost", false}}) {
    SCOPED_TRACE(c.noProxy);
    const ScopedEnv noProxy("no_proxy", std::string(c.noProxy));
    const std::string mark = "/np.bin?worker" + std::to_string(++run);
    const auto result =
      runWorkerWithPullvex(with(profileArgs({"-O", saved("np.bin"), local + mark}), "-Y", "on"), reply);
    ASSERT_EQ(result.run.exitStatus, 0) << result.dump() << proxy.log();
    const std::string wgetMark = "/np.bin?wget" + std::to_string(run);
    const ProgramRun wget = runSystemWget({"-O", saved("wget.bin"), local + wgetMark}, dir().path());
    ASSERT_EQ(wget.exitStatus, 0) << wget.stderrText;
    EXPECT_TRUE(waitUntil([&] { return proxy.log().find(wgetMark) != std::string::npos; }, 3s) == c.viaProxy);
    EXPECT_EQ(proxy.log().find(mark) != std::string::npos, c.viaProxy) << proxy.log();
    EXPECT_EQ(readFile(saveDir() / "np.bin"), readFile(saveDir() / "wget.bin"));
  }
}

TEST_F(WorkerProxyTest, ProxyCredentials) {
  ASSERT_TRUE(writeFile(docRoot() / "guarded.txt", "through the guard"));
  ProxyServer proxy({.user = "puser", .password = "ppass"});
  ASSERT_TRUE(proxy.start()) << proxy.log();
  HandshakeReply reply;
  reply.proxyText = proxy.hostPort();
  const auto args =
    with(profileArgs({"--proxy-user=puser", "--proxy-passwd=ppass", nginx.url("/guarded.txt")}), "-Y", "on");
  const auto good = runWorkerWithPullvex(args, reply);
  ASSERT_EQ(good.run.exitStatus, 0) << good.dump() << proxy.log();
  EXPECT_EQ(readFile(saveDir() / "guarded.txt"), "through the guard");

  fs::remove(saveDir() / "guarded.txt");
  const auto without = with(profileArgs({nginx.url("/guarded.txt")}), "-Y", "on");
  const auto refused = runWorkerWithPullvex(without, reply);
  EXPECT_TRUE(refused.has(k(Kind::AuthFailed))) << refused.dump();
  EXPECT_EQ(refused.lastKind(), k(Kind::Failed));
  EXPECT_FALSE(fs::exists(saveDir() / "guarded.txt"));
}

}  // namespace
}  // namespace pullvex::test
