// SPDX-License-Identifier: GPL-3.0-or-later
#include "servers/test_servers.h"
#include "servers/fault_auth.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

extern char** environ;

namespace pullvex::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// A free port can be taken by another process before the server binds it, so each attempt picks a
// new one.
constexpr int kStartAttempts = 5;
constexpr auto kReadyTimeout = 10s;

// Returns a connected socket that the caller must close, or -1.
int connectLoopback(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until EOF or the time-out; the whole answer of a Connection: close request.
std::string readAll(int fd, std::chrono::milliseconds timeout) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // The short poll lets the loop look at the deadline again while the peer is silent.
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

// send() may take only part of the data, so the loop drops what was sent and goes on. MSG_NOSIGNAL
// turns a closed peer into a false result, where SIGPIPE would end the whole test process.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Returns the status line, headers and body together, or an empty string if nothing could connect.
// With HTTP/1.0 the server closes after its answer, so readAll ends at EOF and need not wait out
// its 2 seconds.
std::string httpGet(std::uint16_t port, const std::string& path) {
  int fd = connectLoopback(port);
  if (fd < 0) return {};
  std::string answer;
  if (sendAll(fd, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")) answer = readAll(fd, 2s);
  close(fd);
  return answer;
}

std::string base64(const unsigned char* data, std::size_t size) {
  // The extra byte takes the NUL that EVP_EncodeBlock writes: a 20-byte SHA-1 digest gives 28
  // characters plus 1.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(length));
  return out;
}
}  // namespace

std::string htpasswdLine(const std::string& user, const std::string& password) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  // The {SHA} form holds the base64 of the 20 raw digest bytes, not of their hex text.
  SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest);
  return user + ":{SHA}" + base64(digest, sizeof digest) + "\n";
}

// ---------------------------------------------------------------- ServerProcess

ServerProcess::~ServerProcess() { stop(); }

// True means only that the fork worked. A program that cannot be executed shows up later as a
// child that exited with 127, which running() notices. Linux ties the death signal to the thread
// that forked, so call this from a thread that outlives the server.
bool ServerProcess::spawn(const std::vector<std::string>& argv, const fs::path& logFile) {
  // The pointers borrow from argv, and the array is built before the fork because the child must
  // not allocate memory.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec. The server dies with the test
    // process, even one killed outright, so no server outlives its test.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no signal would ever come; a changed parent pid
    // reveals that case.
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);  // a terminal's Ctrl-C reaches the test, which stops the server itself
    const int in = open("/dev/null", O_RDONLY);
    // Appending keeps the output of earlier start attempts in the same file.
    const int out = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // execve does not search PATH, so the first argument has to be a full path.
    execve(args[0], args.data(), environ);
    _exit(127);
  }
  m_pid = pid;
  return true;
}

// Also reaps a child that has ended. Clearing m_pid then keeps stop() from signalling a pid that
// the system may have given to another process.
bool ServerProcess::running() {
  if (m_pid <= 0) return false;
  int status = 0;
  if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
    m_pid = -1;
    return false;
  }
  return true;
}

// Asks with SIGTERM first, and after 3 seconds forces the end with SIGKILL. Either way the child
// is reaped, by the polling waitpid or by the blocking one, so no zombie stays behind. A second
// call does nothing.
void ServerProcess::stop() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  int status = 0;
  const bool ended = waitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 3s, 10ms);
  if (!ended) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
  }
  m_pid = -1;
}

// ---------------------------------------------------------------- NginxServer

NginxServer::NginxServer(fs::path docRoot, NginxConfig config)
    : m_docRoot(std::move(docRoot)), m_config(std::move(config)) {}

NginxServer::~NginxServer() { stop(); }

void NginxServer::stop() { m_process.stop(); }

std::string NginxServer::url(std::string_view path) const {
  return std::string(m_config.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::string NginxServer::accessLog() const { return readFile(m_dir.path() / "access.log"); }
std::string NginxServer::errorLog() const { return readFile(m_dir.path() / "error.log"); }

// Writes m_port into the configuration, so it has to run again for each port that start() tries.
bool NginxServer::writeConfig() {
  const std::string dir = m_dir.path().string();
  // The root is made absolute because nginx resolves relative paths against its own prefix, not
  // the test's working directory.
  const std::string root = fs::absolute(m_docRoot).string();
  std::ostringstream c;
  // Without a daemon or a master process, nginx stays the very process that was spawned, so its
  // pid and signals are those ServerProcess handles.
  c << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
    << "pid " << dir << "/nginx.pid;\n"
    << "error_log " << dir << "/error.log info;\n"
    << "events { worker_connections 512; }\n"
    << "http {\n"
    << "  log_format pv '$request_method $request_uri $status range=$http_range ifrange=$http_if_range "
       "auth=$http_authorization referer=$http_referer agent=$http_user_agent cookie=$http_cookie "
       "xtest=$http_x_test';\n"
    << "  access_log " << dir << "/access.log pv;\n";
  // Puts nginx's scratch directories beside its other files, so it needs no write access to the
  // system's default ones.
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    c << "  " << temp << "_temp_path " << dir << "/tmp_" << temp << ";\n";
  // The two $connection patterns pick the multiples of four by their last two digits: an even
  // digit or nothing before 0, 4 or 8, or an odd digit before 2 or 6. So 8, 12 and 24 match, while
  // 14 does not and gets 0, which limit_rate takes as no limit.
  c << "  default_type application/octet-stream;\n"
    << "  types { text/html html htm php; text/plain txt; application/zip zip; }\n"
    << "  sendfile on;\n  tcp_nopush on;\n  keepalive_timeout 5;\n"
    // nginx numbers its connections: every fourth one is slow.
    << "  map $connection $uneven_rate { \"~(^|[02468])[048]$\" " << m_config.slowRate << "; \"~[13579][26]$\" "
    << m_config.slowRate
    << "; default 0; }\n"
    // A browser (its User-Agent has "Chrome") gets /browserslow/ at 64 KiB/s, anyone else at full speed.
    << "  map $http_user_agent $browser_rate { \"~Chrome\" 65536; default 0; }\n"
    << "  server {\n"
    << "    listen 127.0.0.1:" << m_port << (m_config.tls ? " ssl" : "") << ";\n";
  // These are the names under which start() has openssl write its self-signed pair.
  if (m_config.tls && m_config.serverCertificate.empty())
    c << "    ssl_certificate " << dir << "/cert.pem;\n    ssl_certificate_key " << dir << "/key.pem;\n";
  if (m_config.tls && !m_config.serverCertificate.empty())
    c << "    ssl_certificate " << m_config.serverCertificate.string() << ";\n    ssl_certificate_key "
      << m_config.serverKey.string() << ";\n";
  if (m_config.tls && !m_config.clientCa.empty())
    c << "    ssl_client_certificate " << m_config.clientCa.string() << ";\n    ssl_verify_client on;\n";
  if (m_config.tls && !m_config.sslProtocols.empty()) c << "    ssl_protocols " << m_config.sslProtocols << ";\n";
  // An alias replaces the matched prefix, so /slow/a.zip and /noranges/a.zip both serve a.zip from
  // the root, each with its own behaviour. The ready location returns a fixed word that start()
  // looks for.
  c << "    root " << root << ";\n"
    << "    location = /__pullvex_ready { return 200 'ready'; }\n"
    << "    location / { }\n"
    << "    location /noranges/ { alias " << root << "/; max_ranges 0; }\n"
    << "    location /auth/ { alias " << root << "/; auth_basic \"Pullvex test\"; auth_basic_user_file " << dir
    << "/htpasswd; }\n"
    << "    location /slow/ { alias " << root << "/; limit_rate " << m_config.slowRate << "; }\n"
    << "    location /uneven/ { alias " << root << "/; limit_rate $uneven_rate; }\n"
    << "    location ~ ^/redirect/(.*)$ { return 302 /$1; }\n"
    << "    location ~ ^/redirect301/(.*)$ { return 301 /$1; }\n"
    << "    location ~ ^/chain/0/(.*)$ { return 302 /$1; }\n";
  // Each step redirects to the next lower number and step 0 to the file itself, so /chain/3/f
  // takes four redirects to reach /f.
  for (int n = 1; n <= 9; ++n)
    c << "    location ~ ^/chain/" << n << "/(.*)$ { return 302 /chain/" << n - 1 << "/$1; }\n";
  // With no awayBase, /away/ redirects within this server. For /post/, nginx refuses a POST to a
  // static file with 405, and the error_page line turns that into a 200 with the file. In /named/,
  // the extended file name is taken from the query's name argument as it was sent, so the test
  // must percent-encode it.
  c << "    location = /loop { return 302 /loop; }\n"
    << "    location ~ ^/away/(.*)$ { return 302 " << (m_config.awayBase.empty() ? "/" : m_config.awayBase + "/")
    << "$1; }\n"
    << "    location = /status/403 { return 403; }\n"
    << "    location = /status/404 { return 404; }\n"
    << "    location = /status/500 { return 500; }\n"
    // What a browser's download meets: a file behind the page's cookie, a link that
    // only the browser's own request may use, a file that a form posts for, and the
    // server's names for files.
    << "    location /cookieonly/ { alias " << root << "/; limit_rate " << m_config.slowRate
    << "; if ($cookie_gate != \"open\") { return 403; } }\n"
    << "    location /once/ { alias " << root << "/; limit_rate " << m_config.slowRate
    << "; if ($http_user_agent !~ Chrome) { return 410; } }\n"
    << "    location /post/ { alias " << root << "/; limit_rate " << m_config.slowRate
    << "; error_page 405 =200 $uri; }\n"
    << "    location /browserslow/ { alias " << root << "/; limit_rate $browser_rate; }\n"
    << "    location /dl/ { alias " << root
    << "/; add_header Content-Disposition 'attachment; filename=\"data.zip\"'; }\n"
    << "    location /named/ { alias " << root << "/; limit_rate " << m_config.slowRate
    << "; add_header Content-Disposition \"attachment; filename=\\\"fallback.bin\\\"; filename*=UTF-8''$arg_name\"; }\n"
    << "  }\n}\n";
  return writeFile(m_dir.path() / "nginx.conf", c.str()) &&
         writeFile(m_dir.path() / "htpasswd", htpasswdLine(m_config.authUser, m_config.authPassword));
}

bool NginxServer::start() {
  if (m_dir.path().empty()) return false;
  // The certificate does not depend on the port, so it is made once, ahead of the attempts.
  if (m_config.tls && m_config.serverCertificate.empty()) {
    const std::string dir = m_dir.path().string();
    const ProgramRun made =
      runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                  "-days", "2", "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem"},
                 30s);
    if (made.exitStatus != 0) return false;
  }
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    m_port = freeTcpPort();
    if (m_port == 0 || !writeConfig()) continue;
    const std::string dir = m_dir.path().string();
    // A failed fork ends the start at once, as another port would not help.
    if (!m_process.spawn({"/usr/sbin/nginx", "-e", dir + "/error.log", "-p", dir, "-c", dir + "/nginx.conf"},
                         m_dir.path() / "nginx.out"))
      return false;
    // Ready when our own instance answers: a port taken by another server fails the token.
    const bool ready = waitUntil(
      [&] {
        // A dead process ends the wait early; the check after the wait then tells this apart from
        // a server that is ready.
        if (!m_process.running()) return true;
        // httpGet speaks plain HTTP only, so with TLS an accepted connection has to do.
        if (m_config.tls) return canConnect(m_port);
        return httpGet(m_port, "/__pullvex_ready").find("\r\n\r\nready") != std::string::npos;
      },
      kReadyTimeout, 20ms);
    if (ready && m_process.running()) return true;
    m_process.stop();
  }
  return false;
}

// ---------------------------------------------------------------- FtpServer

namespace {
// Takes five fixed arguments, then switches and faults written as name:kind:at:times; splitting
// from the right lets a name contain colons. FaultyFile shortens the read that would cross its
// offset: with a fault at 1000, a first read of 4096 gives 1000 bytes, and the next gives the end
// of file or EIO. The offset is absolute, so a transfer resumed beyond it fails at once. Each
// faulty open lowers the count until 0 makes the file normal again, while a negative count never
// reaches 0.
constexpr const char* kFtpScript = R"PY(
import errno, logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, port, user, password, anonymous = sys.argv[1:6]
faults = {}
without = set()
silent = []
for arg in sys.argv[6:]:
    if arg in ("--no-size", "--no-rest"):
        without.add(arg[len("--no-"):].upper())
        continue
    if arg.startswith("--silent="):
        silent.append(arg[len("--silent="):])
        continue
    name, kind, at, times = arg.rsplit(":", 3)
    faults[name] = [kind, int(at), int(times)]

class FaultyFile:
    """Reads the file up to its fault: then the end (cut) or an I/O error (abort)."""
    def __init__(self, file, kind, at):
        self._file, self._kind, self._at = file, kind, at
    def read(self, size=-1):
        position = self._file.tell()
        if position >= self._at:
            if self._kind == "cut":
                return b""
            raise OSError(errno.EIO, os.strerror(errno.EIO))
        if size < 0 or position + size > self._at:
            size = self._at - position
        return self._file.read(size)
    def __getattr__(self, name):
        return getattr(self._file, name)

class FaultyFS(AbstractedFS):
    def open(self, filename, mode):
        file = super().open(filename, mode)
        fault = faults.get(os.path.basename(filename))
        if fault is None or "r" not in mode or fault[2] == 0:
            return file
        fault[2] -= 1
        return FaultyFile(file, fault[0], fault[1])

logging.basicConfig(level=logging.DEBUG, stream=sys.stderr, format="%(message)s")
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
if anonymous == "1":
    authorizer.add_anonymous(root)
class SilentHandler(FTPHandler):
    """Reads the commands named by --silent= and never answers them."""
for name in silent:
    setattr(SilentHandler, "ftp_" + name, lambda self, *arguments: None)
handler = SilentHandler
handler.authorizer = authorizer
if without:
    handler.proto_cmds = {name: v for name, v in handler.proto_cmds.items() if name not in without}
if faults:
    handler.abstracted_fs = FaultyFS
    handler.use_sendfile = False  # the file is read through FaultyFile
handler.banner = "Pullvex test FTP server %d ready." % os.getpid()
server = FTPServer(("127.0.0.1", int(port)), handler)
server.serve_forever()
)PY";
}  // namespace

FtpServer::FtpServer(fs::path root, FtpConfig config) : m_root(std::move(root)), m_config(std::move(config)) {}
FtpServer::~FtpServer() { stop(); }
void FtpServer::stop() { m_process.stop(); }

std::string FtpServer::url(std::string_view path) const {
  return "ftp://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}
// User and password go in without percent-encoding, so they must be plain URL characters.
std::string FtpServer::urlWithLogin(std::string_view path) const {
  return "ftp://" + m_config.user + ":" + m_config.password + "@127.0.0.1:" + std::to_string(m_port) +
         std::string(path);
}
std::string FtpServer::log() const { return readFile(m_dir.path() / "ftp.log"); }

bool FtpServer::start() {
  if (m_dir.path().empty()) return false;
  const fs::path script = m_dir.path() / "ftp_server.py";
  if (!writeFile(script, kFtpScript)) return false;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    m_port = freeTcpPort();
    if (m_port == 0) continue;
    // The order after the script must match the script's sys.argv[1:6]. The -u switch turns off
    // Python's output buffering, so log() sees lines as soon as they are written.
    std::vector<std::string> args{
      "/usr/bin/python3",     "-u",          script.string(),   fs::absolute(m_root).string(),
      std::to_string(m_port), m_config.user, m_config.password, m_config.anonymous ? "1" : "0"};
    for (const FtpRetrFault& fault : m_config.retrFaults)
      args.push_back(fault.name + ":" + (fault.kind == FtpRetrFault::Kind::Cut ? "cut" : "abort") + ":" +
                     std::to_string(fault.at) + ":" + std::to_string(fault.times));
    // The script drops such a command from its table, so the client is told it is unknown; a
    // silent command is accepted but gets no reply.
    if (!m_config.sizeCommand) args.emplace_back("--no-size");
    if (!m_config.restCommand) args.emplace_back("--no-rest");
    for (const std::string& command : m_config.silentCommands) args.push_back("--silent=" + command);
    if (!m_process.spawn(args, m_dir.path() / "ftp.log")) return false;
    // The banner names the server's pid: another test's server that won the port
    // (two picked the same free port) is not taken for this one.
    const std::string ourBanner = "Pullvex test FTP server " + std::to_string(m_process.pid()) + " ready";
    // exec keeps the pid, so the number the script prints is the one spawn stored. The word after
    // it in the expected text keeps pid 123 from matching 1234.
    const bool ready = waitUntil(
      [&] {
        if (!m_process.running()) return true;
        int fd = connectLoopback(m_port);
        if (fd < 0) return false;
        pollfd p{fd, POLLIN, 0};
        char greeting[256] = {};
        // Reading one byte less than the zeroed buffer holds leaves a NUL at the end for strstr.
        const bool ours = poll(&p, 1, 1000) > 0 && read(fd, greeting, sizeof greeting - 1) > 0 &&
                          std::strstr(greeting, ourBanner.c_str()) != nullptr;
        close(fd);
        return ours;
      },
      kReadyTimeout, 50ms);
    if (ready && m_process.running()) return true;
    m_process.stop();
  }
  return false;
}

// ---------------------------------------------------------------- ProxyServer

ProxyServer::ProxyServer(ProxyConfig config) : m_config(std::move(config)) {}
ProxyServer::~ProxyServer() { stop(); }
void ProxyServer::stop() { m_process.stop(); }
std::string ProxyServer::hostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
std::string ProxyServer::proxyUrl() const { return "http://" + hostPort(); }
std::string ProxyServer::log() const { return readFile(m_dir.path() / "tinyproxy.log"); }

bool ProxyServer::start() {
  if (m_dir.path().empty()) return false;
  const std::string dir = m_dir.path().string();
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    m_port = freeTcpPort();
    if (m_port == 0) continue;
    std::ostringstream c;
    c << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 30\n"
      << "LogFile \"" << dir << "/tinyproxy.log\"\nLogLevel Info\n"
      << "PidFile \"" << dir << "/tinyproxy.pid\"\nMaxClients 64\n"
      << "Allow 127.0.0.1\nDisableViaHeader Yes\n";
    // Only a process started as root can switch its user, so these lines are written in that case
    // alone.
    if (geteuid() == 0) c << "User root\nGroup root\n";
    // With no user configured, the proxy asks for no login.
    if (!m_config.user.empty()) c << "BasicAuth " << m_config.user << " " << m_config.password << "\n";
    if (!writeFile(m_dir.path() / "tinyproxy.conf", c.str())) return false;
    if (!m_process.spawn({"/usr/bin/tinyproxy", "-d", "-c", dir + "/tinyproxy.conf"}, m_dir.path() / "tinyproxy.out"))
      return false;
    // A connection shows only that something listens on the port, so the next line also requires
    // our own process to be alive.
    const bool ready = waitUntil([&] { return !m_process.running() || canConnect(m_port); }, kReadyTimeout, 20ms);
    if (ready && m_process.running()) return true;
    m_process.stop();
  }
  return false;
}

// ---------------------------------------------------------------- FaultServer

FaultServer::FaultServer() = default;
FaultServer::~FaultServer() { stop(); }

// The maker serves targets that have no route. It is called without the lock and possibly from
// several threads at once, so it must cope with that itself.
void FaultServer::setPageMaker(std::function<std::string(const std::string& target)> maker) {
  std::lock_guard lock(m_mutex);
  m_pageMaker = std::move(maker);
}

// Replacing a route does not reset its request count, so faultyRequests still counts from the
// first request for that path. Requests already being served keep their own copy of the old route.
// The path must equal the whole request target, query included.
void FaultServer::setRoute(const std::string& path, FaultRoute route) {
  std::lock_guard lock(m_mutex);
  m_routes[path] = std::move(route);
}

std::string FaultServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::vector<std::string> FaultServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

bool FaultServer::start() {
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    const std::uint16_t port = freeTcpPort();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    // Lets the bind succeed even if old connections on this port are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
      close(fd);
      continue;
    }
    // Both members are set before the thread starts, because acceptLoop reads the socket straight
    // away.
    m_listenFd = fd;
    m_port = port;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
  }
  return false;
}

// The order matters: the accept thread is joined before its socket is closed, so it cannot poll a
// reused descriptor, and before m_threads is walked, so nothing is added to the list meanwhile.
// The serving threads see m_stopping in their polls and pauses and end early.
void FaultServer::stop() {
  if (m_listenFd < 0) return;
  m_stopping = true;
  shutdown(m_listenFd, SHUT_RDWR);
  if (m_acceptThread.joinable()) m_acceptThread.join();
  close(m_listenFd);
  m_listenFd = -1;
  for (auto& t : m_threads)
    if (t.joinable()) t.join();
  m_threads.clear();
}

void FaultServer::acceptLoop() {
  while (!m_stopping) {
    pollfd p{m_listenFd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(m_mutex);
    // Each connection gets its own thread, which owns and closes the socket. Finished threads stay
    // in the list until stop() joins them.
    m_threads.emplace_back([this, fd] {
      const int atOnce = ++m_atOnce;
      // Raises the recorded maximum without a lock. A failed exchange reloads `most`: if this
      // thread counted 3 and another has just stored 4, the loop ends and 4 stays.
      for (int most = m_mostAtOnce; atOnce > most && !m_mostAtOnce.compare_exchange_weak(most, atOnce);) {}
      serve(fd);
      --m_atOnce;
      close(fd);
    });
  }
}

namespace {
struct RangeRequest {
  bool present = false;
  std::int64_t first = 0;
  std::int64_t last = -1;  // -1: to the end
};

// Matches names without regard to case, and only from the start of a line, so "Range" does not
// find "If-Range". A missing header and an empty one both give an empty string.
std::string headerValue(const std::string& head, const std::string& name) {
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
        line[name.size()] == ':') {
      std::string value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
  }
  return {};
}

// "bytes=100-199" gives 100 and 199, and "bytes=100-" leaves last at -1. A suffix form such as
// "bytes=-500" counts as no range, so the whole body is sent.
RangeRequest parseRange(const std::string& value) {
  RangeRequest range;
  if (value.rfind("bytes=", 0) != 0) return range;
  const std::string byteRange = value.substr(6);
  const auto dash = byteRange.find('-');
  if (dash == std::string::npos || dash == 0) return range;
  range.present = true;
  range.first = std::stoll(byteRange.substr(0, dash));
  if (dash + 1 < byteRange.size()) range.last = std::stoll(byteRange.substr(dash + 1));
  return range;
}

// Sleeps up to `duration`, waking early when the server stops.
void pause(const std::atomic<bool>& stopping, std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (!stopping && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
}
}  // namespace

void FaultServer::serve(int fd) {
  std::string head;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The 5 seconds cover the head and the body together, so a client that stalls cannot hold the
  // thread for longer.
  while (head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline && !m_stopping) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  const auto end = head.find("\r\n\r\n");
  if (end == std::string::npos) return;
  // A read may bring in the start of the body along with the head; those bytes count toward
  // Content-Length.
  std::string body = head.substr(end + 4);
  head.resize(end);
  // A request's body (by its Content-Length) is kept after the head and a blank line.
  const std::string declared = headerValue(head, "Content-Length");
  const std::size_t bodyLength = declared.empty() ? 0 : std::stoul(declared);
  while (body.size() < bodyLength && std::chrono::steady_clock::now() < deadline && !m_stopping) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    body.append(buffer, static_cast<std::size_t>(got));
  }

  std::istringstream requestLine(head.substr(0, head.find("\r\n")));
  std::string method, target;
  requestLine >> method >> target;
  FaultRoute route;
  std::function<std::string(const std::string&)> maker;
  bool faulty = false;
  bool known = false;
  {
    std::lock_guard lock(m_mutex);
    // Recorded before anything is answered, so requests that end in a 404 or 401 are in the list
    // too.
    m_requests.push_back(bodyLength > 0 ? head + "\r\n\r\n" + body : head);
    auto found = m_routes.find(target);
    if (found != m_routes.end()) {
      known = true;
      route = found->second;
      // With faultyRequests at 2, counts 0 and 1 are faulty and the third request is normal; a
      // negative number makes each one faulty. A request later refused with 401 has used up its
      // turn as well.
      const int count = m_counts[target]++;
      faulty = route.faultyRequests < 0 || count < route.faultyRequests;
    } else if (m_pageMaker) {
      known = true;
      maker = m_pageMaker;
      route.contentType = "text/html";
    }
  }
  // Called outside the lock, so a slow maker does not hold up other requests and may itself call
  // requests() or setRoute() without a deadlock.
  if (maker) route.body = maker(target);
  if (!known) {
    sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
    return;
  }
  const Fault fault = faulty ? route.fault : Fault::None;
  // The route's body is the entire answer here, status line included; authentication and delay do
  // not apply.
  if (fault == Fault::Raw) {
    sendAll(fd, route.body);
    shutdown(fd, SHUT_WR);
    pause(m_stopping, 200ms);
    return;
  }
  if (!route.auth.scheme.empty() && !authorized(route.auth, method, headerValue(head, "Authorization"))) {
    const std::string page = "authorization required";
    sendAll(fd, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + challenge(route.auth) +
                  "\r\nContent-Length: " + std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    return;
  }
  if (route.delay.count() > 0) pause(m_stopping, route.delay);
  const auto total = static_cast<std::int64_t>(route.body.size());
  RangeRequest range = parseRange(headerValue(head, "Range"));
  // Cuts the range to the body: with 1000 bytes, both "900-" and "900-5000" end at 999.
  if (range.present && (range.last < 0 || range.last >= total)) range.last = total - 1;
  // If-Range as a server keeps it: a validator that no longer matches gets the whole file.
  const std::string ifRange = headerValue(head, "If-Range");
  const bool stale = !ifRange.empty() && ifRange != route.etag && ifRange != route.lastModified;
  // A range starting at or past the end is answered with 200 and the whole body, not with 416.
  const bool ranged = range.present && !stale && fault != Fault::IgnoreRange && range.first < total;

  std::ostringstream h;
  if (fault == Fault::Status) {
    const std::string page = "<html><body>status " + std::to_string(route.status) + "</body></html>";
    h << "HTTP/1.1 " << route.status << " " << route.reason
      << "\r\nContent-Type: text/html\r\nContent-Length: " << page.size() << "\r\n"
      << route.extraHeaders << "Connection: close\r\n\r\n"
      << page;
    sendAll(fd, h.str());
    return;
  }
  std::int64_t first = 0;
  std::int64_t last = total - 1;
  if (ranged) {
    first = range.first;
    last = range.last;
    // Only the header is falsified, while the bytes sent stay right. For bytes 400 to 999 of 1000,
    // WrongContentRange shows 401-999/1000 and WrongTotal shows 400-999/2000.
    std::int64_t shownFirst = first;
    std::int64_t shownTotal = total;
    if (fault == Fault::WrongContentRange) shownFirst = first + 1;
    if (fault == Fault::WrongTotal) shownTotal = total + 1000;
    h << "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " << shownFirst << "-" << last << "/" << shownTotal
      << "\r\n";
  } else {
    h << "HTTP/1.1 200 OK\r\n";
  }
  // The length promises the full piece even when a fault will stop the body early, which is how a
  // client can tell that it was cut. An empty body gives last = -1 and so a length of 0.
  h << "Content-Type: " << route.contentType << "\r\nContent-Length: " << (last - first + 1) << "\r\n"
    << route.extraHeaders;
  // This only controls the header; ranges are served without it too, unless the fault is
  // IgnoreRange.
  if (route.acceptRanges) h << "Accept-Ranges: bytes\r\n";
  if (!route.etag.empty()) h << "ETag: " << route.etag << "\r\n";
  if (!route.lastModified.empty()) h << "Last-Modified: " << route.lastModified << "\r\n";
  h << "Connection: close\r\n\r\n";
  if (!sendAll(fd, h.str()) || method == "HEAD") return;

  // Absolute file offset after which the body stops (CloseAt, ShortBody, Stall).
  std::int64_t stopAt = last + 1;
  // The offset counts from the start of the file, so a request resumed at 600 with a stop at 500
  // gets headers and no body.
  if (fault == Fault::CloseAt || fault == Fault::Stall) stopAt = std::clamp(route.at, first, last + 1);
  // Here the number counts from the start of this answer: a request from 600 with 100 allowed
  // stops at 700.
  if (fault == Fault::ShortBody) stopAt = std::min(last + 1, first + route.at);
  std::int64_t at = first;
  while (at < stopAt && !m_stopping) {
    // Sending in pieces lets the loop notice m_stopping during a large body.
    const std::int64_t piece = std::min<std::int64_t>(64 * 1024, stopAt - at);
    if (!sendAll(fd,
                 std::string_view(route.body).substr(static_cast<std::size_t>(at), static_cast<std::size_t>(piece))))
      return;
    at += piece;
  }
  if (fault == Fault::Stall) {
    // The connection stays open and silent, so the client sees neither data nor an end until the
    // time is up or the server stops.
    pause(m_stopping, route.stall);
    return;
  }
  if (fault == Fault::CloseAt || fault == Fault::ShortBody) {
    // A reset rather than an orderly close is not needed: the body is simply cut.
    shutdown(fd, SHUT_WR);
    // Gives the client a moment to read the rest and see the end before the caller closes the
    // socket.
    pause(m_stopping, 200ms);
  }
}

}  // namespace pullvex::test
