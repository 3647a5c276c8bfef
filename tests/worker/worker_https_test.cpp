// SPDX-License-Identifier: GPL-3.0-or-later
// HTTPS as a wget user sets it up: a private CA (file, directory or environment), a
// client certificate for a server that insists on one, certificates not checked on
// request, and the oldest TLS version taken. Each case runs beside the system's wget on
// the same servers, expecting the same file and exit status where wget has the setting.
#include <sys/stat.h>

#include "worker/worker_test_fixture.h"

namespace pullvex::test {
namespace {

using worker::Kind;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A CA of the test's own, a certificate from it for 127.0.0.1 and one for a client.
class TestAuthority {
 public:
  // Only keeps the path; nothing exists on disk until make() has run, so paths from this object
  // can be handed out earlier but not opened.
  explicit TestAuthority(const fs::path& dir) : m_dir(dir) {}

  // Builds everything in dependency order: the CA first, since issue() signs with its key, then
  // the two certificates, then the DER forms converted from the client's PEM files. The && chain
  // stops at the first step that fails. An error in creating the hashed directory is ignored here
  // because copyInto() then fails and reports it through the return value.
  [[nodiscard]] bool make() {
    fs::create_directories(m_dir);
    std::error_code ignored;
    fs::create_directories(hashedDir(), ignored);
    return run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Pullvex test CA", "-days", "2",
                "-keyout", path("ca.key"), "-out", caFile().string()}) &&
           issue("server", "/CN=127.0.0.1", true) && issue("client", "/CN=pullvex client", false) &&
           run({"x509", "-in", path("client.pem"), "-outform", "DER", "-out", path("client.der")}) &&
           run({"pkey", "-in", path("client.key"), "-outform", "DER", "-out", path("client.key.der")}) &&
           copyInto(hashedDir()) && chmod(path("client.key.der").c_str(), 0600) == 0;
  }

  [[nodiscard]] fs::path caFile() const { return m_dir / "ca.pem"; }
  [[nodiscard]] fs::path hashedDir() const { return m_dir / "hashed"; }
  [[nodiscard]] fs::path file(const std::string& name) const { return m_dir / name; }

 private:
  [[nodiscard]] std::string path(const std::string& name) const { return (m_dir / name).string(); }
  // A failure is recorded here together with openssl's own stderr, and false also goes back so
  // that the caller's chain ends. The program path is put in front, so callers pass only the
  // subcommand and its options.
  [[nodiscard]] static bool run(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/openssl");
    const ProgramRun made = runProgram(args, 60s);
    EXPECT_EQ(made.exitStatus, 0) << made.stderrText;
    return made.exitStatus == 0;
  }
  [[nodiscard]] bool issue(const std::string& name, const std::string& subject, bool forServer) {
    if (!writeFile(m_dir / (name + ".ext"),
                   forServer ? "subjectAltName=IP:127.0.0.1\n" : "extendedKeyUsage=clientAuth\n"))
      return false;
    return run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", subject, "-keyout", path(name + ".key"), "-out",
                path(name + ".csr")}) &&
           run({"x509", "-req", "-in", path(name + ".csr"), "-CA", caFile().string(), "-CAkey", path("ca.key"),
                "-CAcreateserial", "-days", "2", "-extfile", path(name + ".ext"), "-out", path(name + ".pem")}) &&
           chmod(path(name + ".key").c_str(), 0600) == 0;
  }
  // The CA under its hash name, as --ca-directory looks it up.
  [[nodiscard]] bool copyInto(const fs::path& dir) const {
    const ProgramRun hash = runProgram({"/usr/bin/openssl", "x509", "-hash", "-noout", "-in", caFile().string()}, 30s);
    // Cuts the output at its first newline: "1a2b3c4d\n" gives 1a2b3c4d, and the CA is stored as
    // 1a2b3c4d.0. The .0 numbers certificates that share a hash, and there is just one here.
    // Without a newline, find() returns npos and the whole text is taken.
    std::string name = hash.stdoutText.substr(0, hash.stdoutText.find('\n'));
    if (hash.exitStatus != 0 || name.empty()) return false;
    std::error_code error;
    fs::copy_file(caFile(), dir / (name + ".0"), fs::copy_options::overwrite_existing, error);
    return !error;
  }
  fs::path m_dir;
};

// Three servers share one document root and one server certificate, and differ only in whether
// they ask for a client certificate and which TLS versions they take.
class WorkerHttpsTest : public WorkerTest {
 protected:
  // The certificates must be made before a server starts, since the configurations name files that
  // ca.make() writes. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(writeFile(docRoot() / "page.txt", "a page behind TLS\n"));
    ASSERT_TRUE(ca.make());
    ASSERT_TRUE(open.start()) << open.errorLog();
    ASSERT_TRUE(strict.start()) << strict.errorLog();
    ASSERT_TRUE(tls12.start()) << tls12.errorLog();
  }

  // Runs while the members below are being initialised, so it may read only ca, which is declared
  // ahead of the servers.
  NginxConfig config(bool askClient, const std::string& protocols = {}) const {
    NginxConfig c;
    c.tls = true;
    c.serverCertificate = ca.file("server.pem");
    c.serverKey = ca.file("server.key");
    // The CA that signed the server's certificate also signed client.pem, so that certificate is
    // accepted here.
    if (askClient) c.clientCa = ca.caFile();
    c.sslProtocols = protocols;
    return c;
  }

  // Must stay above the servers: members are initialised in the order of declaration, and config()
  // uses ca.
  TestAuthority ca{dir().path() / "ca"};
  NginxServer open{docRoot(), config(false)};
  NginxServer strict{docRoot(), config(true)};
  NginxServer tls12{docRoot(), config(false, "TLSv1.2")};
};

enum class Server { open, strict, tls12 };

// One row of the table. The fields with defaults come last, so a plain row needs only a name, a
// server, options and a status.
struct HttpsCase {
  std::string name;
  Server server;
  std::vector<std::string> options;
  // Expected of the worker, and of wget too unless wgetExit says otherwise.
  int exitStatus;
  // Events that have to be among those the worker reports; neither their order nor further events
  // are checked.
  std::vector<Kind> kinds{};
  // The environment of both runs: SSL_CERT_FILE, CURL_CA_BUNDLE.
  std::optional<std::string> sslCertFile{};
  std::optional<std::string> curlCaBundle{};
  // wget's exit status where it differs on purpose; -1: wget has no such setting.
  std::optional<int> wgetExit{};
};

TEST_F(WorkerHttpsTest, CertificateSettingsSideBySideWithWget) {
  const std::string caFile = "--ca-certificate=" + ca.caFile().string();
  const std::string clientPem = "--certificate=" + ca.file("client.pem").string();
  const std::string clientKey = "--private-key=" + ca.file("client.key").string();
  // A copy is opened up to 0644 rather than client.key itself, which other rows need at 0600.
  const fs::path wideKey = ca.file("wide.key");
  fs::copy_file(ca.file("client.key"), wideKey);
  ASSERT_EQ(chmod(wideKey.c_str(), 0644), 0);
  const std::string missing = (dir().path() / "missing.pem").string();

  // A file that cannot be loaded does not end the run by itself: the worker reports it and goes on
  // without it. The status then comes from what follows, 5 when the server's certificate cannot be
  // verified and 8 when the strict server answers with an error for want of a client certificate.
  const std::vector<HttpsCase> cases{
    {"a private CA unknown", Server::open, {}, 5},
    {"a private CA given", Server::open, {caFile}, 0},
    {"the CA directory", Server::open, {"--ca-directory=" + ca.hashedDir().string()}, 0},
    {"SSL_CERT_FILE", Server::open, {}, 0, {}, ca.caFile().string(), std::nullopt, -1},
    {"CURL_CA_BUNDLE", Server::open, {}, 0, {}, std::nullopt, ca.caFile().string(), -1},
    {"a CA file that is not there",
     Server::open,
     {"--ca-certificate=" + missing},
     5,
     {Kind::CaCertificatesFailed, Kind::TryingWithoutCaCertificates}},
    {"certificates not checked", Server::open, {"--no-check-certificate"}, 0, {Kind::NoteText}},
    {"no client certificate", Server::strict, {caFile}, 8},
    {"a client certificate", Server::strict, {caFile, clientPem, clientKey}, 0},
    {"a client certificate in DER",
     Server::strict,
     {caFile, "--certificate=" + ca.file("client.der").string(), "--certificate-type=DER",
      "--private-key=" + ca.file("client.key.der").string(), "--private-key-type=DER"},
     0},
    {"a client certificate that is not there",
     Server::strict,
     {caFile, "--certificate=" + missing},
     8,
     {Kind::CertificateLoadFailed, Kind::TryingWithoutCertificate}},
    // wget uses a key that others can read; the worker, as with ~/.netrc, does not.
    {"a key others can read",
     Server::strict,
     {caFile, clientPem, "--private-key=" + wideKey.string()},
     8,
     {Kind::CertificateLoadFailed, Kind::NoteText, Kind::TryingWithoutCertificate},
     std::nullopt,
     std::nullopt,
     0},
    {"TLS 1.2 or later from a 1.2 server", Server::tls12, {caFile, "--secure-protocol=TLSv1_2"}, 0},
    {"TLS 1.3 only from a 1.2 server",
     Server::tls12,
     {caFile, "--secure-protocol=TLSv1_3"},
     4,
     {Kind::SslConnectFailed}},
    {"forward secrecy", Server::tls12, {caFile, "--secure-protocol=PFS"}, 0},
  };
  for (const HttpsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const NginxServer& server = c.server == Server::open ? open : c.server == Server::strict ? strict : tls12;
    const std::string url = server.url("/page.txt");
    // Both variables stay in force to the end of the iteration, so the worker and wget run in the
    // same environment.
    const ScopedEnv sslCertFile("SSL_CERT_FILE", c.sslCertFile);
    const ScopedEnv curlCaBundle("CURL_CA_BUNDLE", c.curlCaBundle);
    // Emptied for each row, or a page.txt saved by an earlier row would pass for this one's.
    fs::remove_all(saveDir());
    fs::create_directories(saveDir());
    std::vector<std::string> args = c.options;
    args.push_back(url);
    const auto worker = runWorkerWithPullvex(profileArgs(args), {});
    EXPECT_EQ(worker.run.exitStatus, c.exitStatus) << worker.dump();
    // The file has to be there exactly when the status is 0, so a failed run that still leaves
    // page.txt is caught as well.
    EXPECT_EQ(fs::exists(saveDir() / "page.txt"), c.exitStatus == 0) << worker.dump();
    for (const Kind kind : c.kinds) EXPECT_TRUE(worker.has(k(kind))) << static_cast<int>(kind) << worker.dump();

    // Skips only wget's half; the worker has already been checked.
    if (c.wgetExit == -1) continue;
    const fs::path wgetDir = dir().path() / "wget";
    fs::remove_all(wgetDir);
    fs::create_directories(wgetDir);
    const ProgramRun wget = runSystemWget(args, wgetDir);
    // For the key that others can read, wgetExit is 0 while exitStatus is 8, so wget must save the
    // page that the worker does not get. A row without wgetExit expects the same of both.
    const int wgetExpected = c.wgetExit.value_or(c.exitStatus);
    EXPECT_EQ(wget.exitStatus, wgetExpected) << wget.stderrText;
    EXPECT_EQ(fs::exists(wgetDir / "page.txt"), wgetExpected == 0) << wget.stderrText;
  }
}

// The warning of --no-check-certificate is said once per host, on a line of its own.
TEST_F(WorkerHttpsTest, UncheckedCertificatesAreWarnedOfOncePerHost) {
  // The same address twice in one run gives two transfers from one host, which is what could
  // repeat the warning.
  const auto twice =
    runWorkerAlone(profileArgs({"--no-check-certificate", open.url("/page.txt"), open.url("/page.txt")}));
  EXPECT_EQ(twice.exitStatus, 0) << twice.stderrText;
  // The leading newline is part of the match, so a warning tacked onto the end of another line is
  // not found.
  const std::string warning = "\nWarning: the certificate of 127.0.0.1 is not checked";
  const auto first = twice.stderrText.find(warning);
  ASSERT_NE(first, std::string::npos) << twice.stderrText;
  EXPECT_EQ(twice.stderrText.find(warning, first + 1), std::string::npos) << twice.stderrText;
  // The match starts at the newline, which puts its "Warning" at first + 1. Searching from first +
  // 2 passes over that one and catches any later warning, whatever its wording or place in a line.
  EXPECT_EQ(twice.stderrText.find("Warning", first + 2), std::string::npos) << twice.stderrText;

  // The counterpart: with the CA given, the certificate is checked and no warning may appear.
  const auto checked = runWorkerAlone(profileArgs({"--ca-certificate=" + ca.caFile().string(), open.url("/page.txt")}));
  EXPECT_EQ(checked.exitStatus, 0) << checked.stderrText;
  EXPECT_EQ(checked.stderrText.find("Warning"), std::string::npos) << checked.stderrText;
}

// --https-only: a crawl over HTTPS leaves the page's plain http: links alone.
TEST_F(WorkerHttpsTest, HttpsOnlyFollowsOnlySecureLinks) {
  // Serves the same document root without TLS, so page.txt really can be fetched through the http:
  // link.
  NginxServer plain(docRoot());
  ASSERT_TRUE(plain.start());
  ASSERT_TRUE(writeFile(docRoot() / "secure.txt", "secure"));
  // Written at run time because the links need the addresses of the running servers.
  ASSERT_TRUE(writeFile(docRoot() / "index.html", "<a href=\"" + open.url("/secure.txt") + "\">s</a> <a href=\"" +
                                                    plain.url("/page.txt") + "\">p</a>"));
  // The run without the option comes first to show that the http: link is otherwise followed;
  // without it, a missing page.txt would prove nothing.
  for (const bool httpsOnly : {false, true}) {
    SCOPED_TRACE(httpsOnly);
    fs::remove_all(saveDir());
    fs::create_directories(saveDir());
    // With -nd the files land directly in saveDir(), where the checks below look for them.
    std::vector<std::string> args{"-r", "-H", "-nd", "--ca-certificate=" + ca.caFile().string()};
    if (httpsOnly) args.push_back("--https-only");
    args.push_back(open.url("/index.html"));
    const auto run = runWorkerWithPullvex(with(profileArgs(args), "-l", "1"), {});
    // A link left alone is not an error, so both runs end with 0.
    EXPECT_EQ(run.run.exitStatus, 0) << run.dump();
    EXPECT_TRUE(fs::exists(saveDir() / "secure.txt"));
    EXPECT_EQ(fs::exists(saveDir() / "page.txt"), !httpsOnly);
  }
}

}  // namespace
}  // namespace pullvex::test
