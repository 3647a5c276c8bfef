// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/curl_driver.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "pullvex_config.h"
#include "worker/live_rate.h"
#include "worker/proxy_rules.h"
#include "worker/rate_limit.h"
#include "worker/url_text.h"

namespace pullvex::worker {

namespace {

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), in English whatever the locale.
std::string httpDate(std::int64_t seconds) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (gmtime_r(&time, &utc) == nullptr) return {};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// libcurl's receive buffer: large pieces mean few recv() calls on a fast link.
constexpr long kReceiveBufferSize = 1 << 20;
constexpr const char* kDefaultUserAgent = "Pullvex-worker/" PULLVEX_VERSION;

CurlDriver& driverOf(void* user) { return *static_cast<CurlDriver*>(user); }

std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* user) {
  CurlDriver& driver = driverOf(user);
  const std::size_t length = size * count;
  if (driver.isFtp()) return length;  // the FTP replies are followed through the debug callback
  return driver.events().onHeaderLine(std::string_view(data, length)) ? length : 0;
}

std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* user) {
  return driverOf(user).events().onBody(data, size * count);
}

std::size_t discardCallback(char*, std::size_t size, std::size_t count, void*) { return size * count; }

int progressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return driverOf(user).events().onProgress() ? 0 : 1;
}

curl_socket_t openSocketCallback(void* user, curlsocktype purpose, curl_sockaddr* address) {
  const curl_socket_t fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  driverOf(user).socketOpened(purpose, *address);
  return fd;
}

// The data connection of active FTP, accepted from the server.
int sockoptCallback(void* user, curl_socket_t fd, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_ACCEPT) driverOf(user).dataConnectionAccepted(fd);
  return CURL_SOCKOPT_OK;
}

int prereqCallback(void* user, char*, char*, int primaryPort, int) {
  driverOf(user).aboutToSend(primaryPort);
  return CURL_PREREQFUNC_OK;
}

// "550 No such file": a reply of 4xx or 5xx.
bool isErrorReply(std::string_view line) {
  return line.size() >= 4 && (line[0] == '4' || line[0] == '5') && std::isdigit(static_cast<unsigned char>(line[1])) &&
         std::isdigit(static_cast<unsigned char>(line[2])) && line[3] == ' ';
}

int debugCallback(CURL* curl, curl_infotype type, char* data, std::size_t size, void* user) {
  CurlDriver& driver = driverOf(user);
  if (!driver.isFtp() || (type != CURLINFO_HEADER_OUT && type != CURLINFO_HEADER_IN)) return 0;
  const std::string_view line(data, size);
  // libcurl keeps a control connection after most error replies, but a server that
  // refused a command may have answered it more than once (one "500 Command too long"
  // per piece of an overlong line): the next command would read a stale reply. A
  // connection that saw an error reply is closed at the end of its request instead.
  if (type == CURLINFO_HEADER_IN && isErrorReply(line)) curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  if (type == CURLINFO_HEADER_IN) driver.ftpReplySeen();
  driver.events().onFtpLine(type == CURLINFO_HEADER_OUT, line);
  return 0;
}

// A --header line that says who the user is: "Authorization: Bearer ...".
bool carriesCredentials(std::string_view header) {
  std::string name(header.substr(0, header.find(':')));
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!name.empty() && blank(name.back())) name.pop_back();
  while (!name.empty() && blank(name.front())) name.erase(0, 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "authorization" || name == "cookie" || name == "proxy-authorization";
}

struct Endpoint {
  std::string host;
  int port = 0;
};

Endpoint endpointOf(const curl_sockaddr& address) {
  char host[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (address.family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address.addr);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
  } else if (address.family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address.addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
  }
  return {host, port};
}

}  // namespace

CurlDriver::CurlDriver(const WorkerOptions& options, const TaskSettings& task, Reporter& reporter)
    : m_options(options), m_task(task), m_reporter(reporter), m_share(curl_share_init()), m_tls(options),
      m_noProxy(noProxyList()) {
  NetrcLookup netrc = options.netrc ? findNetrc() : NetrcLookup{};
  if (netrc.path) m_netrcPath = netrc.path->string();
  m_netrcRefusal = std::move(netrc.refusal);
  if (!m_share) return;
  for (const curl_lock_data shared :
       {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION})
    curl_share_setopt(m_share, CURLSHOPT_SHARE, shared);
}

CurlDriver::~CurlDriver() {
  // The last handle writes the cookie jar (--save-cookies) as it goes.
  if (m_curl) curl_easy_cleanup(m_curl);
  curl_slist_free_all(m_headerList);
  if (m_share) curl_share_cleanup(m_share);
}

// One handle for the whole run, its options cleared before each request: a new handle
// would bring a new multi handle with its wake-up sockets and signal work per file.
bool CurlDriver::freshHandle() {
  if (m_curl) {
    // The jar is written after every transfer, as a handle's cleanup would.
    if (!m_options.saveCookies.empty()) curl_easy_setopt(m_curl, CURLOPT_COOKIELIST, "FLUSH");
    curl_easy_reset(m_curl);
    return true;
  }
  m_curl = curl_easy_init();
  if (!m_curl) return false;
  curl_easy_setopt(m_curl, CURLOPT_SHARE, m_share);
  if (m_options.cookies) loadCookies();
  return true;
}

// The cookie file is read once per run, into the shared jar, which keeps its cookies and
// the servers' across curl_easy_reset. Left set, CURLOPT_COOKIEFILE would be read again
// before every transfer, and libcurl 7.88 loses its file list unfreed in curl_easy_reset.
// Clearing the list also lets go of the jar: setting the share again takes it back, with
// the cookie engine that reading the file turned on.
void CurlDriver::loadCookies() {
  curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, m_options.loadCookies.c_str());
  curl_easy_setopt(m_curl, CURLOPT_COOKIELIST, "RELOAD");
  curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
  curl_easy_setopt(m_curl, CURLOPT_SHARE, m_share);
}

bool CurlDriver::begin(const RequestSetup& setup, TransferEvents& events) {
  m_events = &events;
  m_host = setup.parts.host;
  m_ftp = setup.parts.scheme == "ftp";
  m_https = setup.parts.scheme == "https";
  m_socketOpened = false;
  m_connectLineOpen = false;
  m_requestSent = false;
  if (!freshHandle()) return false;
  reportSetupProblems(setup.parts);
  const bool viaProxy = m_options.useProxy && !m_task.proxyText.empty() && !bypassesProxy(m_host, m_noProxy);
  m_resolvingLine = !viaProxy && !isIpLiteral(m_host);
  if (m_resolvingLine) m_reporter.report(Kind::Resolving, m_host);
  m_errorBuffer[0] = '\0';
  curl_easy_setopt(m_curl, CURLOPT_URL, setup.url.c_str());
  applyCommonOptions(setup.parts, setup.credentials, setup.referer);
  applyTransferOptions(setup);
  applyRequestHeaders(setup);
  return true;
}

CURLcode CurlDriver::perform() {
  const CURLcode code = curl_easy_perform(m_curl);
  m_failureShown = false;
  if (m_resolvingLine && code == CURLE_COULDNT_RESOLVE_HOST) {
    m_reporter.report(Kind::ResolveFailed, " " + m_host);
    m_failureShown = true;
  }
  // The FTP control connection's line ("Connecting to host:port... ") ends the same way.
  if (m_connectLineOpen && (code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT)) {
    m_reporter.report(Kind::ConnectFailed, connectFailureText(code));
    m_failureShown = code == CURLE_COULDNT_CONNECT;
  }
  m_resolvingLine = false;
  m_connectLineOpen = false;
  return code;
}

// Why the connection failed, in the system's words: "Connection refused", "Connection
// timed out".
std::string CurlDriver::connectFailureText(CURLcode code) const {
  long osError = 0;
  curl_easy_getinfo(m_curl, CURLINFO_OS_ERRNO, &osError);
  if (osError == 0 && code == CURLE_OPERATION_TIMEDOUT) osError = ETIMEDOUT;
  return osError != 0 ? std::string(std::strerror(static_cast<int>(osError))) : std::string();
}

std::string CurlDriver::errorText(CURLcode code) const {
  // libcurl 7.88 records this for the listening socket of every active FTP transfer,
  // where it means nothing; as the buffer keeps the first error, it would hide the real one.
  constexpr std::string_view kListenerNoise = "sa_addr inet_ntop() failed";
  const std::string_view buffer(m_errorBuffer);
  if (buffer.empty() || buffer.starts_with(kListenerNoise)) return curl_easy_strerror(code);
  return std::string(buffer);
}

std::int64_t CurlDriver::remoteTime() const {
  curl_off_t time = -1;
  curl_easy_getinfo(m_curl, CURLINFO_FILETIME_T, &time);
  return time;
}

std::int64_t CurlDriver::downloadLength() const {
  curl_off_t length = -1;
  curl_easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return length;
}

std::string CurlDriver::redirectUrl() const {
  char* resolved = nullptr;
  curl_easy_getinfo(m_curl, CURLINFO_REDIRECT_URL, &resolved);
  return resolved ? std::string(resolved) : std::string();
}

std::optional<RemoteFileFacts> CurlDriver::remoteFileFacts(const std::string& url, const UrlParts& parts,
                                                           Credentials credentials, const std::string& referer) {
  if (!freshHandle()) return std::nullopt;
  reportSetupProblems(parts);
  curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
  applyCommonOptions(parts, credentials, referer);
  curl_easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
  // libcurl hands FTP's file facts over as header and body text: none of it is output.
  curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, discardCallback);
  curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, discardCallback);
  curl_easy_setopt(m_curl, CURLOPT_FILETIME, 1L);
  curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(m_curl, CURLOPT_MAXREDIRS, static_cast<long>(m_options.maxRedirect));
  curl_easy_setopt(m_curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  if (curl_easy_perform(m_curl) != CURLE_OK) return std::nullopt;
  RemoteFileFacts facts;
  curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &facts.status);
  facts.time = remoteTime();
  facts.size = downloadLength();
  return facts;
}

void CurlDriver::endResolvingLine() {
  if (!m_resolvingLine) return;
  m_reporter.report(Kind::ResolveDone);
  m_resolvingLine = false;
}

void CurlDriver::socketOpened(curlsocktype purpose, const curl_sockaddr& address) {
  // After the request went out, a socket is FTP's data connection (or its listener).
  if (purpose != CURLSOCKTYPE_IPCXN || m_socketOpened || m_requestSent) return;
  m_socketOpened = true;
  const Endpoint endpoint = endpointOf(address);
  endResolvingLine();
  const bool viaProxy = m_options.useProxy && !m_task.proxyText.empty() && !bypassesProxy(m_host, m_noProxy);
  const std::string name = viaProxy ? endpoint.host : m_host;
  if (m_ftp) {
    m_reporter.report(Kind::FtpConnectHost, name);
    m_reporter.report(Kind::FtpConnectPort, std::to_string(endpoint.port));
    m_connectLineOpen = true;  // until the server's greeting
    return;
  }
  m_reporter.report(Kind::ConnectHost, name);
  m_reporter.report(Kind::ConnectAddress, endpoint.host);
  m_reporter.report(Kind::ConnectPort, std::to_string(endpoint.port));
  m_connectLineOpen = true;
}

void CurlDriver::dataConnectionAccepted(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return;
  char host[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (peer.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
  } else if (peer.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
  }
  m_reporter.report(Kind::FtpAccept, std::string(host) + ":" + std::to_string(port));
}

void CurlDriver::aboutToSend(int primaryPort) {
  m_requestSent = true;
  endResolvingLine();  // a reused connection needed no new lookup
  if (m_ftp) return;
  if (m_connectLineOpen) {
    m_reporter.report(Kind::Connected);
    m_connectLineOpen = false;
  } else if (!m_socketOpened) {
    m_reporter.report(Kind::ReusingHost, m_host);
    m_reporter.report(Kind::ReusingPort, std::to_string(primaryPort));
  }
  if (m_https) m_tls.warnUnchecked(m_host, m_reporter);
  m_reporter.report(Kind::RequestSent, "HTTP");
}

void CurlDriver::applyCommonOptions(const UrlParts& request, Credentials credentials, const std::string& referer) {
  CURL* curl = m_curl;
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  m_tls.apply(curl);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, m_options.userAgent ? m_options.userAgent->c_str() : kDefaultUserAgent);
  if (!referer.empty()) curl_easy_setopt(curl, CURLOPT_REFERER, referer.c_str());
  if (!m_options.bindAddress.empty()) curl_easy_setopt(curl, CURLOPT_INTERFACE, m_options.bindAddress.c_str());
  if (m_options.timeoutSeconds > 0) {
    const auto milliseconds = static_cast<long>(m_options.timeoutSeconds * 1000);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds);
    // A read time-out: less than a byte a second for that long ends the attempt.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, milliseconds / 1000));
    // The same for an FTP server's reply on the control connection, which libcurl
    // would otherwise wait two minutes for.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, (milliseconds + 999) / 1000));
  }
  // no_proxy is ours to apply (wget's rule, not libcurl's): libcurl is told to take none.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  if (!m_options.useProxy || bypassesProxy(request.host, m_noProxy))
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  else if (!m_task.proxyText.empty())
    curl_easy_setopt(curl, CURLOPT_PROXY, m_task.proxyText.c_str());
  if (!m_options.proxyUser.empty() || !m_options.proxyPassword.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, m_options.proxyUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, m_options.proxyPassword.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  const bool web = request.scheme == "http" || request.scheme == "https";
  const bool given = !m_options.httpUser.empty() || !m_options.httpPassword.empty();
  if (web && given) {
    if (credentials != Credentials::None) {
      const NetrcLogin login = completedLogin(request, {m_options.httpUser, m_options.httpPassword});
      curl_easy_setopt(curl, CURLOPT_USERNAME, login.login.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, login.password.c_str());
      // More than one scheme: libcurl waits for the server's 401 and answers its choice.
      curl_easy_setopt(
        curl, CURLOPT_HTTPAUTH,
        static_cast<long>(credentials == Credentials::Unasked ? CURLAUTH_BASIC : CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }
  } else if (request.scheme == "ftp" && request.user.empty() &&
             (!m_options.ftpUser.empty() || !m_options.ftpPassword.empty())) {
    // A user in the URL comes first; without a user anywhere the login is anonymous.
    NetrcLogin login = completedLogin(request, {m_options.ftpUser, m_options.ftpPassword});
    if (login.login.empty()) login.login = "anonymous";
    curl_easy_setopt(curl, CURLOPT_USERNAME, login.login.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, login.password.c_str());
  } else {
    applyNetrc(request);
  }
  if (m_options.cookies && !m_options.saveCookies.empty())
    curl_easy_setopt(curl, CURLOPT_COOKIEJAR, m_options.saveCookies.c_str());
  if (request.scheme == "ftp" && !m_options.passiveFtp) curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
}

// Each on a line of its own, before the request's "Resolving" line begins.
void CurlDriver::reportSetupProblems(const UrlParts& request) {
  if (!m_netrcRefusal.empty()) {
    m_reporter.report(Kind::NoteHead, "Warning");
    m_reporter.report(Kind::NoteText, m_netrcRefusal);
    m_netrcRefusal.clear();
  }
  if (request.scheme == "https") m_tls.checkFiles(m_reporter);
}

// Only the user or only the password given: the other half from the host's entry of
// ~/.netrc, as wget does (a password only when the entry is for that user).
NetrcLogin CurlDriver::completedLogin(const UrlParts& request, NetrcLogin login) const {
  if ((!login.login.empty() && !login.password.empty()) || !m_netrcPath) return login;
  const auto entry = netrcLoginFor(*m_netrcPath, request.host);
  if (!entry) return login;
  if (login.login.empty())
    login.login = entry->login;
  else if (entry->login == login.login)
    login.password = entry->password;
  return login;
}

// No credentials given for the request: those of ~/.netrc for its host, if any (a
// user and password in the URL still come first), and only when the server asks.
void CurlDriver::applyNetrc(const UrlParts& request) {
  if (!m_netrcPath) return;
  curl_easy_setopt(m_curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
  curl_easy_setopt(m_curl, CURLOPT_NETRC_FILE, m_netrcPath->c_str());
  if (request.scheme != "ftp")
    curl_easy_setopt(m_curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
}

void CurlDriver::applyTransferOptions(const RequestSetup& setup) {
  CURL* curl = m_curl;
  const std::int64_t limit = liveRateLimit(m_options.limitRate);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE,
                   limit > 0 ? receiveBufferFor(limit, kReceiveBufferSize) : kReceiveBufferSize);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerCallback);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, sockoptCallback);
  curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, this);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openSocketCallback);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, prereqCallback);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
  if (m_ftp) {
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, debugCallback);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  }
  if (setup.noBody)
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  else if (!m_ftp)
    applyMethod(setup);
  if (m_options.ignoreLength) curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  if (setup.rangeEnd >= 0) {
    const std::string range = std::to_string(setup.rangeStart) + "-" + std::to_string(setup.rangeEnd);
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  } else if (setup.rangeStart > 0 || (setup.openRange && !m_ftp)) {
    if (m_ftp) {
      curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(setup.rangeStart));
    } else {
      const std::string range = std::to_string(setup.rangeStart) + "-";
      curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    }
  }
}

// --method, --post-data and the like. libcurl waits for a body after HEAD unless told
// there is none.
void CurlDriver::applyMethod(const RequestSetup& setup) {
  if (setup.body) {
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(setup.body->size()));
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, setup.body->data());
  }
  if (setup.method == "HEAD")
    curl_easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
  else if (!setup.method.empty() && !(setup.method == "POST" && setup.body))
    curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, setup.method.c_str());
}

void CurlDriver::applyRequestHeaders(const RequestSetup& setup) {
  curl_slist_free_all(m_headerList);
  m_headerList = nullptr;
  for (const auto& header : m_options.headers)
    if (!setup.leftOrigin || !carriesCredentials(header))
      m_headerList = curl_slist_append(m_headerList, header.c_str());
  if (!m_options.allowCache) {
    m_headerList = curl_slist_append(m_headerList, "Pragma: no-cache");
    m_headerList = curl_slist_append(m_headerList, "Cache-Control: no-cache");
  }
  // Resume only if the server still has the same file; otherwise it sends it whole.
  if (!setup.ifRange.empty() && !m_ftp)
    m_headerList = curl_slist_append(m_headerList, ("If-Range: " + setup.ifRange).c_str());
  if (setup.ifModifiedSince >= 0 && !m_ftp)
    m_headerList = curl_slist_append(m_headerList, ("If-Modified-Since: " + httpDate(setup.ifModifiedSince)).c_str());
  // A body goes at once, not after a "100 Continue" that many servers never send.
  if (setup.body && !m_ftp) m_headerList = curl_slist_append(m_headerList, "Expect:");
  if (m_headerList) curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headerList);
}

}  // namespace pullvex::worker
