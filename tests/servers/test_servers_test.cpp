// SPDX-License-Identifier: GPL-3.0-or-later
// The fixtures themselves: each server starts, answers as documented and stops.
#include "servers/test_servers.h"

#include <gtest/gtest.h>

namespace pullvex::test {
namespace {

using namespace std::chrono_literals;

// Drives the local test servers from outside with the system curl and compares what it prints with
// what the server should have sent. Servers and directories are local to their test, so the tests
// share no state and can run in any order. The helper puts curl's own limit of 10 seconds inside
// the 15 seconds given to runProgram, so a stuck transfer ends as a curl error before the process
// limit is reached.
ProgramRun curl(const std::vector<std::string>& extra) {
  std::vector<std::string> argv{"/usr/bin/curl", "-s", "-S", "--max-time", "10"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return runProgram(argv, 15s);
}

TEST(TestServers, NginxServesFilesRangesAuthAndStatuses) {
  TempDir root;
  ASSERT_TRUE(writeFile(root.path() / "a.txt", "0123456789"));
  NginxServer nginx(root.path());
  ASSERT_TRUE(nginx.start()) << nginx.errorLog();
  EXPECT_EQ(curl({nginx.url("/a.txt")}).stdoutText, "0123456789");
  EXPECT_EQ(curl({"-r", "2-4", nginx.url("/a.txt")}).stdoutText, "234");
  // Same range as above, but under /noranges/ the header is ignored, so all ten digits come back.
  EXPECT_EQ(curl({"-r", "2-4", nginx.url("/noranges/a.txt")}).stdoutText, "0123456789");
  // The body is thrown away, which leaves only the status code from -w on standard output.
  EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", nginx.url("/auth/a.txt")}).stdoutText, "401");
  EXPECT_EQ(curl({"-u", "user:secret", nginx.url("/auth/a.txt")}).stdoutText, "0123456789");
  EXPECT_EQ(curl({"-L", nginx.url("/chain/3/a.txt")}).stdoutText, "0123456789");
  EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", nginx.url("/status/500")}).stdoutText, "500");
  // The earlier 401 request cannot match this text; only the one with the login can.
  EXPECT_NE(nginx.accessLog().find("GET /auth/a.txt 200"), std::string::npos);
}

TEST(TestServers, FtpServesUserAndAnonymous) {
  TempDir root;
  ASSERT_TRUE(writeFile(root.path() / "f.bin", "ftp-bytes"));
  FtpServer ftp(root.path());
  ASSERT_TRUE(ftp.start()) << ftp.log();
  EXPECT_EQ(curl({ftp.urlWithLogin("/f.bin")}).stdoutText, "ftp-bytes");
  EXPECT_EQ(curl({ftp.url("/f.bin")}).stdoutText, "ftp-bytes");
}

TEST(TestServers, ProxyForwardsWithAndWithoutCredentials) {
  TempDir root;
  ASSERT_TRUE(writeFile(root.path() / "a.txt", "via proxy"));
  NginxServer nginx(root.path());
  ASSERT_TRUE(nginx.start());
  ProxyServer open;
  ASSERT_TRUE(open.start()) << open.log();
  EXPECT_EQ(curl({"-x", open.proxyUrl(), nginx.url("/a.txt")}).stdoutText, "via proxy");
  ProxyServer guarded({"puser", "ppass"});
  ASSERT_TRUE(guarded.start()) << guarded.log();
  EXPECT_NE(curl({"-x", guarded.proxyUrl(), nginx.url("/a.txt")}).stdoutText, "via proxy");
  EXPECT_EQ(curl({"-x", guarded.proxyUrl(), "-U", "puser:ppass", nginx.url("/a.txt")}).stdoutText, "via proxy");
}

TEST(TestServers, FaultServerBreaksAsAsked) {
  FaultServer faults;
  faults.setRoute("/ok", {.body = "abcdefghij"});
  // Closing at 4 leaves "abcd" of the ten bytes.
  faults.setRoute("/cut", {.body = "abcdefghij", .fault = Fault::CloseAt, .at = 4});
  faults.setRoute("/wrong", {.body = "abcdefghij", .fault = Fault::WrongContentRange});
  faults.setRoute("/whole", {.body = "abcdefghij", .fault = Fault::IgnoreRange});
  ASSERT_TRUE(faults.start());
  EXPECT_EQ(curl({faults.url("/ok")}).stdoutText, "abcdefghij");
  EXPECT_EQ(curl({"-r", "3-", faults.url("/ok")}).stdoutText, "defghij");
  EXPECT_EQ(curl({faults.url("/cut")}).stdoutText, "abcd");
  // -D - prints the headers to standard output too. The range asked for starts at 3, while the
  // answer claims 4.
  EXPECT_NE(curl({"-r", "3-5", "-D", "-", faults.url("/wrong")}).stdoutText.find("bytes 4-5/10"), std::string::npos);
  EXPECT_EQ(curl({"-r", "3-5", faults.url("/whole")}).stdoutText, "abcdefghij");
  // One request for each of the five curl calls above, since curl does not retry unless told to.
  EXPECT_EQ(faults.requests().size(), 5u);
}

TEST(TestSupport, PatternHashMatchesFileHash) {
  TempDir dir;
  // The 17 extra bytes leave a short last block after the full mebibytes.
  ASSERT_TRUE(writePatternFile(dir.path() / "p", 3 * 1024 * 1024 + 17));
  EXPECT_EQ(sha256OfFile(dir.path() / "p"), sha256OfPattern(0, 3 * 1024 * 1024 + 17));
  // The published SHA-256 example value; it ties the helpers to the standard, where the line above
  // only compares them with each other.
  EXPECT_EQ(sha256OfBytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace pullvex::test
