// SPDX-License-Identifier: GPL-3.0-or-later
// Real servers on 127.0.0.1 for the tests: nginx, an FTP server (pyftpdlib), tinyproxy
// and a small fault server of our own. Each one runs in its own temp dir on a free
// port, is ready when start() returns true, and is stopped by its destructor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace pullvex::test {

// A child process of a test server; killed (SIGTERM, then SIGKILL) on destruction, and
// by the kernel when the thread that started it ends (start servers from the test's own
// thread, not from a short-lived helper thread).
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // stdout/stderr go to `logFile`; stdin is /dev/null.
  [[nodiscard]] bool spawn(const std::vector<std::string>& argv, const std::filesystem::path& logFile);
  [[nodiscard]] bool running();
  void stop();
  [[nodiscard]] int pid() const { return m_pid; }

 private:
  int m_pid = -1;
};

struct NginxConfig {
  // Credentials of the auth_basic location /auth/.
  std::string authUser = "user";
  std::string authPassword = "secret";
  // Bytes per second per connection in /slow/.
  std::int64_t slowRate = 64 * 1024;
  // Target of /away/<path>: 302 to awayBase + "/" + <path> (e.g. another server's base URL).
  std::string awayBase{};
  // HTTPS with a fresh self-signed certificate (see NginxServer::certificate()), or with
  // the given certificate and key (a test's own CA signed them).
  bool tls = false;
  std::filesystem::path serverCertificate{};
  std::filesystem::path serverKey{};
  // A client certificate signed by this CA is required (a request without one gets 400).
  std::filesystem::path clientCa{};
  std::string sslProtocols{};  // "TLSv1.2"; empty: nginx's own choice
};

// nginx serving one document root:
//   /<path>            the files, with byte ranges, ETag and Last-Modified
//   /noranges/<path>   the same files, ranges refused (max_ranges 0: always 200, whole file)
//   /auth/<path>       the same files behind auth_basic (NginxConfig credentials)
//   /redirect/<path>   302 to /<path>;   /redirect301/<path> 301 to /<path>
//   /chain/<n>/<path>  302 to /chain/<n-1>/<path> ... /chain/0/<path> → /<path>   (n ≤ 9)
//   /loop              302 to /loop (a redirection cycle)
//   /away/<path>       302 to NginxConfig::awayBase + "/" + <path>
//   /authaway/<path>   behind auth_basic, then 302 to awayBase + "/" + <path>
//   /status/404, /status/500, /status/403   that status with a small error page
//   /slow/<path>       the files at NginxConfig::slowRate bytes per second per connection
//   /uneven/<path>     the files at slowRate on every fourth connection (by nginx's count),
//                      unlimited on the others
// The five below serve at NginxConfig::slowRate, as a browser meets them:
//   /cookieonly/<path> the files, 403 without the cookie gate=open
//   /once/<path>       the files for a browser (a User-Agent with "Chrome"), 410 for anyone else
//   /post/<path>       the files, also to a POST
//   /dl/<path>         the files with "Content-Disposition: attachment; filename="data.zip""
//   /named/<path>?name=N  the files with "attachment; filename="fallback.bin"; filename*=UTF-8''N"
//   /browserslow/<path> the files at 64 KiB/s to a browser, at full speed to anyone else:
//                      a browser's download of it is still running when it is taken over
// .html, .htm and .php are text/html, .txt text/plain, .zip application/zip.
// The access log records per request: method, URI, status, Range, If-Range,
// Authorization, Referer, User-Agent, Cookie (see accessLog()).
class NginxServer {
 public:
  explicit NginxServer(std::filesystem::path docRoot, NginxConfig config = {});
  ~NginxServer();

  [[nodiscard]] bool start();
  void stop();
  [[nodiscard]] std::uint16_t port() const { return m_port; }
  // "http://127.0.0.1:<port>" + path (path starts with "/"); "https://" with NginxConfig::tls.
  [[nodiscard]] std::string url(std::string_view path) const;
  [[nodiscard]] const std::filesystem::path& docRoot() const { return m_docRoot; }
  // The PEM certificate of a TLS server (self-signed for 127.0.0.1).
  [[nodiscard]] std::filesystem::path certificate() const { return m_dir.path() / "cert.pem"; }
  // One line per request: "METHOD URI STATUS range=<..> ifrange=<..> auth=<..> referer=<..> agent=<..> cookie=<..>"
  [[nodiscard]] std::string accessLog() const;
  [[nodiscard]] std::string errorLog() const;

 private:
  [[nodiscard]] bool writeConfig();
  std::filesystem::path m_docRoot;
  NginxConfig m_config;
  TempDir m_dir{"pullvex-nginx"};
  ServerProcess m_process;
  std::uint16_t m_port = 0;
};

// A RETR of one file that goes wrong after `at` bytes of the file (counted from its start).
struct FtpRetrFault {
  std::string name;  // the file's name, in any directory
  // Cut: the data connection ends there and the server says the transfer is complete;
  // Abort: reading the file fails there and the server answers "426 ...; transfer aborted."
  enum class Kind { Cut, Abort } kind = Kind::Cut;
  std::int64_t at = 0;
  int times = 1;  // the first `times` RETRs of the file go wrong, later ones are honest
};

struct FtpConfig {
  std::string user = "user";
  std::string password = "secret";
  bool anonymous = true;  // anonymous read access to the same directory
  std::vector<FtpRetrFault> retrFaults{};
  bool sizeCommand = true;  // false: SIZE is an unknown command, so no length is known before RETR
  bool restCommand = true;  // false: REST is an unknown command, so no transfer can be resumed
  // Commands read and never answered ("SIZE"), as by a server that hangs.
  std::vector<std::string> silentCommands{};
};

// An FTP server (/usr/bin/python3 with pyftpdlib) over one directory: user/password
// login (read and write), anonymous read, passive mode on loopback, REST for resume
// (unless restCommand is false).
class FtpServer {
 public:
  explicit FtpServer(std::filesystem::path root, FtpConfig config = {});
  ~FtpServer();

  [[nodiscard]] bool start();
  void stop();
  [[nodiscard]] std::uint16_t port() const { return m_port; }
  // "ftp://127.0.0.1:<port>" + path; with credentials "ftp://user:pass@127.0.0.1:<port>" + path.
  [[nodiscard]] std::string url(std::string_view path) const;
  [[nodiscard]] std::string urlWithLogin(std::string_view path) const;
  // The server's log (commands received, logins).
  [[nodiscard]] std::string log() const;

 private:
  std::filesystem::path m_root;
  FtpConfig m_config;
  TempDir m_dir{"pullvex-ftp"};
  ServerProcess m_process;
  std::uint16_t m_port = 0;
};

struct ProxyConfig {
  // BasicAuth for the proxy; empty user = no authentication.
  std::string user{};
  std::string password{};
};

// tinyproxy on loopback; its log shows each request it forwarded.
class ProxyServer {
 public:
  explicit ProxyServer(ProxyConfig config = {});
  ~ProxyServer();

  [[nodiscard]] bool start();
  void stop();
  [[nodiscard]] std::uint16_t port() const { return m_port; }
  // "127.0.0.1:<port>", the form a profile's proxy text holds; proxyUrl() with "http://".
  [[nodiscard]] std::string hostPort() const;
  [[nodiscard]] std::string proxyUrl() const;
  [[nodiscard]] std::string log() const;

 private:
  ProxyConfig m_config;
  TempDir m_dir{"pullvex-proxy"};
  ServerProcess m_process;
  std::uint16_t m_port = 0;
};

// What the fault server does with requests for one path.
enum class Fault {
  None,               // an honest server: 200, or 206 with the right Content-Range for a range
  CloseAt,            // sends the headers, then closes after body offset `at` (absolute file offset)
  WrongContentRange,  // answers a range with 206 but a Content-Range starting one byte off
  WrongTotal,         // answers a range with 206 and a Content-Range with another total
  ShortBody,          // declares the full Content-Length but sends only `at` bytes, then closes
  Stall,              // sends the headers and `at` body bytes, then sends nothing for `stall`
  IgnoreRange,        // answers a range request with 200 and the whole body
  Status,             // answers with `status` and a small body
  Raw,                // sends `body` as the whole answer, head included, then closes
};

// HTTP authentication the fault server asks for before it serves a route.
struct FaultAuth {
  std::string scheme{};  // "basic" or "digest"; empty: none
  std::string user = "user";
  std::string password = "secret";
};

struct FaultRoute {
  std::string body{};
  Fault fault = Fault::None;
  std::int64_t at = 0;
  std::chrono::milliseconds stall{10000};
  int status = 500;
  // The fault applies to the first `faultyRequests` requests of the path (-1: all),
  // later ones are served honestly.
  int faultyRequests = -1;
  std::string etag{};          // sent as ETag when not empty
  std::string lastModified{};  // sent as Last-Modified when not empty
  bool acceptRanges = true;    // sends "Accept-Ranges: bytes"
  std::string contentType = "application/octet-stream";
  // Further header lines, each ending in "\r\n" ("Set-Cookie: a=b\r\n"); also sent with Status.
  std::string extraHeaders{};
  FaultAuth auth{};
  // The reason phrase of the status line with Status (a hostile server's may be long).
  std::string reason = "Fault";
  // Held before the answer starts, so that downloads overlap.
  std::chrono::milliseconds delay{0};
};

// Our own small HTTP/1.1 server (one thread per connection, Connection: close) for
// what nginx cannot be made to do. Routes are set before or after start().
class FaultServer {
 public:
  FaultServer();
  ~FaultServer();

  void setRoute(const std::string& path, FaultRoute route);
  // Answers every path without a route with the page this makes of it (text/html).
  void setPageMaker(std::function<std::string(const std::string& target)> maker);
  [[nodiscard]] bool start();
  void stop();
  [[nodiscard]] std::uint16_t port() const { return m_port; }
  [[nodiscard]] std::string url(std::string_view path) const;
  // The request heads received so far, in order (request line and headers), each with
  // its body after a blank line when it had one.
  [[nodiscard]] std::vector<std::string> requests() const;
  // The most connections that were being answered at the same time.
  [[nodiscard]] int mostAtOnce() const { return m_mostAtOnce; }

 private:
  void acceptLoop();
  void serve(int fd);
  mutable std::mutex m_mutex;
  std::map<std::string, FaultRoute> m_routes;
  std::function<std::string(const std::string&)> m_pageMaker;
  std::map<std::string, int> m_counts;
  std::vector<std::string> m_requests;
  std::vector<std::thread> m_threads;
  std::thread m_acceptThread;
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_atOnce{0};
  std::atomic<int> m_mostAtOnce{0};
  int m_listenFd = -1;
  std::uint16_t m_port = 0;
};

// Generates an htpasswd line "user:{SHA}..." accepted by nginx's auth_basic.
[[nodiscard]] std::string htpasswdLine(const std::string& user, const std::string& password);

}  // namespace pullvex::test
