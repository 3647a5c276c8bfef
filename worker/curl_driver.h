// SPDX-License-Identifier: GPL-3.0-or-later
// The libcurl side of a retrieval: one easy handle, reset for every request, on a shared
// cache of cookies (the cookie file read into it once), names, connections and TLS
// sessions; the options every request carries;
// the callbacks, handed on to the retrieval; and the connection lines of the log
// (resolving, connecting, reusing, request sent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "worker_shared/option_parser.h"
#include "worker_shared/url_parts.h"
#include "worker/netrc_file.h"
#include "worker/reporter.h"
#include "worker/task_settings.h"
#include "worker/tls_setup.h"

namespace pullvex::worker {

// What the transfer of one request tells its owner, from libcurl's callbacks.
class TransferEvents {
 public:
  // One HTTP header line (status line and final blank line included); false ends the transfer.
  [[nodiscard]] virtual bool onHeaderLine(std::string_view line) = 0;
  // Body bytes; returns how many were taken (fewer ends the transfer).
  [[nodiscard]] virtual std::size_t onBody(const char* data, std::size_t size) = 0;
  // Called often while the transfer runs; false ends it.
  [[nodiscard]] virtual bool onProgress() = 0;
  // One line of the FTP control connection, sent or received.
  virtual void onFtpLine(bool sent, std::string_view line) = 0;

 protected:
  ~TransferEvents() = default;
};

// How the user's HTTP credentials go to the server of one request.
enum class Credentials {
  None,            // not to this server
  Unasked,         // Basic with the first request (the server the user named)
  AfterChallenge,  // only once a 401 names the scheme (Digest or Basic)
};

struct RequestSetup {
  std::string url;
  UrlParts parts;  // of url
  Credentials credentials = Credentials::None;
  // A redirection left the origin (scheme, host, port) of the URL asked for, or a crawl
  // reached a server the user did not name: the user's Authorization, Cookie and
  // Proxy-Authorization headers stay behind.
  bool leftOrigin = false;
  std::string referer;
  bool noBody = false;
  std::int64_t rangeStart = 0;        // first byte asked for (0-based)
  std::int64_t rangeEnd = -1;         // last byte asked for, −1 to the end
  bool openRange = false;             // ask for rangeStart- even from byte 0 (HTTP)
  std::string ifRange;                // the validator the range depends on; empty: none
  std::int64_t ifModifiedSince = -1;  // -N: the local copy's time (seconds since 1970); −1: none
  std::string method;                 // HTTP: empty for GET
  const std::string* body = nullptr;  // HTTP: the request's body, kept by the caller
};

// What a -N check learnt from the server without the body.
struct RemoteFileFacts {
  long status = 0;
  std::int64_t time = -1;  // −1 if unknown
  std::int64_t size = -1;
};

class CurlDriver {
 public:
  CurlDriver(const WorkerOptions& options, const TaskSettings& task, Reporter& reporter);
  ~CurlDriver();
  CurlDriver(const CurlDriver&) = delete;
  CurlDriver& operator=(const CurlDriver&) = delete;

  [[nodiscard]] bool ready() const { return m_share != nullptr; }
  // A fresh handle set up for one request; false when libcurl has no memory for it.
  [[nodiscard]] bool begin(const RequestSetup& setup, TransferEvents& events);
  // Runs the request begun, with its connection lines.
  [[nodiscard]] CURLcode perform();
  // The last perform's failure ended the resolving or connecting line, which says why.
  [[nodiscard]] bool failureShown() const { return m_failureShown; }
  // The text of libcurl's last error.
  [[nodiscard]] std::string errorText(CURLcode code) const;
  // strerror of the failed connect, empty when the system gave none.
  [[nodiscard]] std::string connectFailureText(CURLcode code) const;
  // The handle of the last request (kept until the next begins).
  [[nodiscard]] CURL* handle() const { return m_curl; }
  [[nodiscard]] std::int64_t remoteTime() const;
  [[nodiscard]] std::int64_t downloadLength() const;
  [[nodiscard]] std::string redirectUrl() const;

  // -N: HEAD (or FTP MDTM and SIZE) for `url`, following redirections.
  [[nodiscard]] std::optional<RemoteFileFacts> remoteFileFacts(const std::string& url, const UrlParts& parts,
                                                               Credentials credentials, const std::string& referer);

  // Callbacks (reached through their user pointer).
  void socketOpened(curlsocktype purpose, const curl_sockaddr& address);
  void aboutToSend(int primaryPort);
  void dataConnectionAccepted(int fd);
  // A line of an FTP reply came: the control connection is up.
  void ftpReplySeen() { m_connectLineOpen = false; }
  [[nodiscard]] bool isFtp() const { return m_ftp; }
  // The request of the transfer went out (on a new or a reused connection).
  [[nodiscard]] bool requestSent() const { return m_requestSent; }
  [[nodiscard]] TransferEvents& events() const { return *m_events; }

 private:
  [[nodiscard]] bool freshHandle();
  void loadCookies();
  void applyCommonOptions(const UrlParts& request, Credentials credentials, const std::string& referer);
  void applyNetrc(const UrlParts& request);
  [[nodiscard]] NetrcLogin completedLogin(const UrlParts& request, NetrcLogin login) const;
  // What is said before the first line of a request: a refused ~/.netrc, the HTTPS files.
  void reportSetupProblems(const UrlParts& request);
  void applyTransferOptions(const RequestSetup& setup);
  void applyRequestHeaders(const RequestSetup& setup);
  void applyMethod(const RequestSetup& setup);
  void endResolvingLine();

  const WorkerOptions& m_options;
  const TaskSettings& m_task;
  Reporter& m_reporter;
  CURLSH* m_share = nullptr;
  CURL* m_curl = nullptr;
  curl_slist* m_headerList = nullptr;
  char m_errorBuffer[CURL_ERROR_SIZE] = {};
  TransferEvents* m_events = nullptr;
  std::optional<std::string> m_netrcPath;
  std::string m_netrcRefusal;  // reported once, at the first request
  TlsSetup m_tls;
  std::string m_noProxy;  // the hosts that skip the proxy (no_proxy)
  std::string m_host;
  bool m_ftp = false;
  bool m_https = false;
  // The connection lines of the request running.
  bool m_resolvingLine = false;
  bool m_socketOpened = false;
  bool m_connectLineOpen = false;
  bool m_requestSent = false;
  bool m_failureShown = false;
};

}  // namespace pullvex::worker
