// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/retrieval.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <curl/curl.h>

#include "platform/worker_messages.h"
#include "worker/file_writer.h"
#include "worker/ftp_dialogue.h"
#include "worker/naming/local_name.h"
#include "worker/progress_meter.h"
#include "worker/rate_limit.h"
#include "worker/url_text.h"

namespace pullvex::worker {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kMaxRedirections = 20;
// libcurl's receive buffer: large pieces mean few recv() calls on a fast link.
constexpr long kReceiveBufferSize = 1 << 20;
constexpr const char* kDefaultUserAgent = "Pullvex-worker/0.1";
// Kept on a partial file, so a later -c can ask "resume only if unchanged" (If-Range).
constexpr const char* kValidatorAttribute = "user.pullvex.validator";

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmedLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  return std::string(line);
}

struct ContentRange {
  bool valid = false;
  std::int64_t first = -1;
  std::int64_t last = -1;
  std::int64_t total = -1;  // −1 for "*"
};

// "bytes 100-199/1000", "bytes */1000"
ContentRange parseContentRange(const std::string& value) {
  ContentRange range;
  long long first = 0, last = 0, total = 0;
  char star = 0;
  if (std::sscanf(value.c_str(), "bytes %lld-%lld/%lld", &first, &last, &total) == 3) {
    range = {true, first, last, total};
  } else if (std::sscanf(value.c_str(), "bytes %lld-%lld/%c", &first, &last, &star) == 3 && star == '*') {
    range = {true, first, last, -1};
  } else if (std::sscanf(value.c_str(), "bytes */%lld", &total) == 1) {
    range.total = total;
  }
  if (range.valid && (range.first < 0 || range.last < range.first)) range.valid = false;
  return range;
}

std::string standardReason(long status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 416: return "Requested Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::int64_t fileSize(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return info.st_size;
}

std::string readValidator(const fs::path& path) {
  char buffer[512];
  const ssize_t size = lgetxattr(path.c_str(), kValidatorAttribute, buffer, sizeof buffer);
  return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string();
}

void storeValidator(const fs::path& path, const std::string& validator) {
  if (validator.empty())
    lremovexattr(path.c_str(), kValidatorAttribute);
  else
    lsetxattr(path.c_str(), kValidatorAttribute, validator.data(), validator.size(), 0);
}

// Outcome of one attempt: done, worth another try, or final.
enum class Attempt { Done, Retry, Fatal, Stopped };

}  // namespace

void reportNote(Reporter& reporter, const std::string& head, const std::string& text) {
  reporter.report(Kind::NoteHead, head);
  reporter.report(Kind::NoteText, text);
}

// Everything one URL's retrieval needs; the libcurl callbacks reach it through their
// user pointer.
struct Retriever::State {
  const WorkerOptions& options;
  const TaskSettings& task;
  Reporter& reporter;
  StopSignal& stop;
  // A fresh handle per request, sharing cookies, names, connections and TLS sessions,
  // so nothing of one request's settings lingers into the next.
  CURLSH* share = nullptr;
  CURL* curl = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  RetrieveHints hints;

  // The URL being retrieved (as given) and where it goes.
  std::string originalUrl;
  UrlParts original;
  fs::path target;      // the final local name
  fs::path writePath;   // where bytes go now: target, or a temp beside it
  bool writingTemp = false;
  std::unique_ptr<FileWriter> writer;
  bool fileOpened = false;
  bool resumeExisting = false;  // -c on a file that exists (even empty): append to it
  std::int64_t fileBytes = 0;        // bytes in the file (from its start or the range start)
  std::int64_t knownTotal = -1;      // the whole length, once the server said it
  std::string validator;             // ETag or Last-Modified of the bytes in the file
  std::unique_ptr<ProgressMeter> meter;
  std::optional<RateLimit> rateLimit;  // --limit-rate, per request
  std::int64_t sessionBytes = 0;
  ExitStatus failure = ExitStatus::Generic;

  // Per request
  std::string requestUrl;
  UrlParts request;
  bool ftp = false;
  bool noBody = false;
  std::int64_t rangeStart = 0;  // first byte asked for (0-based), from the file's start
  std::int64_t rangeEnd = -1;   // last byte asked for, −1 to the end
  long status = 0;
  std::string reason;
  std::map<std::string, std::string> headers;
  std::string rawHeaders;
  bool headersDone = false;
  bool accepted = false;      // body goes into the file
  bool probeFinished = false; // the probe has its answer and cut the transfer
  std::string abortText;      // why a callback stopped the transfer
  Attempt abortAttempt = Attempt::Fatal;
  ExitStatus abortStatus = ExitStatus::Generic;
  std::int64_t expectedBody = -1;
  std::int64_t bodyReceived = 0;
  bool resolvingLine = false;
  bool socketOpened = false;
  bool connectLineOpen = false;
  FtpDialogue ftpDialogue{reporter};
  bool probeRangesServed = false;
  bool alreadyComplete = false;
  // -O: the first URL replaces the file, the later ones are appended to it.
  bool outputDocumentStarted = false;
  curl_slist* headerList = nullptr;

  State(const WorkerOptions& o, const TaskSettings& t, Reporter& r, StopSignal& s)
      : options(o), task(t), reporter(r), stop(s) {}

  [[nodiscard]] bool isProbe() const { return task.mode == kModeProbe; }
  [[nodiscard]] bool isSegment() const { return task.mode == kModeSegment; }
  [[nodiscard]] std::int64_t segmentFirst() const { return task.rangeFirst - 1; }
  [[nodiscard]] std::int64_t segmentLength() const { return task.rangeLast - task.rangeFirst + 1; }

  RetrievalResult run(const std::string& url);

  // Steps
  bool prepareTarget(RetrievalResult& result);
  bool timestampSaysSkip();
  Attempt attemptOnce();
  Attempt performRequest(bool& redirected, std::string& nextUrl);
  void configureRequest();
  void applyCommonOptions(bool withCredentials);
  void resetForUrl();
  bool freshHandle();
  Attempt classifyAfterPerform(CURLcode code);
  bool finishSuccess();
  void abandonPartial();

  // Callbacks
  bool onHeadersDone();
  bool acceptBody();
  bool checkAnswer(std::int64_t contentLength, bool& startOver);
  void reportLengths(std::int64_t resumedFrom, const std::string& type);
  bool acceptProbe();
  bool acceptFtpBody();
  bool openOutput(bool startOver);
  std::size_t onBody(const char* data, std::size_t size);
  bool holdToRateLimit(std::int64_t bytes);
  void countOnlyWritten(std::int64_t lastPiece);
  void onFtpDialogue(curl_infotype type, std::string_view text);
  bool failInCallback(const std::string& text, Attempt attempt, ExitStatus status);
};

namespace {

std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* user) {
  auto& s = *static_cast<Retriever::State*>(user);
  const std::size_t length = size * count;
  if (s.ftp) return length;  // the FTP replies are followed through the debug callback
  const std::string_view line(data, length);
  if (line.rfind("HTTP/", 0) == 0) {
    s.headers.clear();
    s.rawHeaders.clear();
    s.headersDone = false;
    const auto space = line.find(' ');
    s.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    const auto reasonAt = space == std::string_view::npos ? std::string_view::npos : line.find(' ', space + 1);
    s.reason = reasonAt == std::string_view::npos ? std::string() : trimmedLine(line.substr(reasonAt + 1));
    if (s.reason.empty()) s.reason = standardReason(s.status);
    s.rawHeaders.append(line);
    return length;
  }
  s.rawHeaders.append(line);
  const std::string text = trimmedLine(line);
  if (text.empty()) {
    if (s.status >= 100 && s.status < 200) return length;
    s.headersDone = true;
    return s.onHeadersDone() ? length : 0;
  }
  const auto colon = text.find(':');
  if (colon != std::string::npos) {
    std::string value = text.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    s.headers[lower(text.substr(0, colon))] = value;
  }
  return length;
}

std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* user) {
  return static_cast<Retriever::State*>(user)->onBody(data, size * count);
}

int progressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& s = *static_cast<Retriever::State*>(user);
  if (s.stop.requested()) return 1;
  if (s.meter && s.accepted) s.meter->update(s.fileBytes);
  return 0;
}

curl_socket_t openSocketCallback(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto& s = *static_cast<Retriever::State*>(user);
  const curl_socket_t fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (purpose != CURLSOCKTYPE_IPCXN || s.socketOpened) return fd;
  s.socketOpened = true;
  char host[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (address->family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
  } else if (address->family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
  }
  if (s.resolvingLine) {
    s.reporter.report(Kind::ResolveDone);
    s.resolvingLine = false;
  }
  const std::string name = s.task.proxyText.empty() || !s.options.useProxy ? s.request.host : std::string(host);
  if (s.ftp) {
    s.reporter.report(Kind::FtpConnectHost, name);
    s.reporter.report(Kind::FtpConnectPort, std::to_string(port));
  } else {
    s.reporter.report(Kind::ConnectHost, name);
    s.reporter.report(Kind::ConnectAddress, host);
    s.reporter.report(Kind::ConnectPort, std::to_string(port));
    s.connectLineOpen = true;
  }
  return fd;
}

int prereqCallback(void* user, char*, char*, int primaryPort, int) {
  auto& s = *static_cast<Retriever::State*>(user);
  if (s.resolvingLine) {  // a reused connection needed no new lookup
    s.reporter.report(Kind::ResolveDone);
    s.resolvingLine = false;
  }
  if (s.ftp) return CURL_PREREQFUNC_OK;
  if (s.connectLineOpen) {
    s.reporter.report(Kind::Connected);
    s.connectLineOpen = false;
  } else if (!s.socketOpened) {
    s.reporter.report(Kind::ReusingHost, s.request.host);
    s.reporter.report(Kind::ReusingPort, std::to_string(primaryPort));
  }
  s.reporter.report(Kind::RequestSent, "HTTP");
  return CURL_PREREQFUNC_OK;
}

int debugCallback(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  auto& s = *static_cast<Retriever::State*>(user);
  if (s.ftp && (type == CURLINFO_HEADER_OUT || type == CURLINFO_HEADER_IN))
    s.onFtpDialogue(type, std::string_view(data, size));
  return 0;
}

}  // namespace

void Retriever::State::onFtpDialogue(curl_infotype type, std::string_view text) {
  if (type == CURLINFO_HEADER_OUT)
    ftpDialogue.commandSent(text);
  else
    ftpDialogue.replyReceived(text);
}

bool Retriever::State::failInCallback(const std::string& text, Attempt attempt, ExitStatus status) {
  abortText = text.empty() ? std::string(" ") : text;
  abortAttempt = attempt;
  abortStatus = status;
  return false;
}

bool Retriever::State::onHeadersDone() {
  reporter.report(Kind::StatusGotIt, std::to_string(status) + (reason.empty() ? "" : " " + reason));
  reporter.report(Kind::StatusDone, "");
  if (isRedirect(status)) return true;  // its body is not the file; the caller follows Location
  if (options.serverResponse) {
    for (const auto& [name, value] : headers) reportNote(reporter, name, value);
  }
  if (status / 100 != 2) return true;  // an error page: never written into the file
  return isProbe() ? acceptProbe() : acceptBody();
}

bool Retriever::State::acceptProbe() {
  const ContentRange range = parseContentRange(headers["content-range"]);
  probeRangesServed = status == 206 && range.valid && range.first == 0 && range.total > 0;
  knownTotal = probeRangesServed ? range.total : -1;
  if (knownTotal > 0) reporter.report(Kind::LengthLine, std::to_string(knownTotal));
  if (!headers["content-type"].empty()) reporter.report(Kind::ContentType, headers["content-type"]);
  probeFinished = true;
  return false;  // nothing is transferred
}

// The answer to a request for bytes rangeStart.. (or none): whether its bytes may go into
// the file, and whether the file starts over. A refusal has been noted for the caller.
bool Retriever::State::checkAnswer(std::int64_t contentLength, bool& startOver) {
  const ContentRange range = parseContentRange(headers["content-range"]);
  const bool askedRange = rangeStart > 0 || rangeEnd >= 0;
  if (askedRange && status == 206) {
    const std::int64_t wantedLast = rangeEnd >= 0 ? rangeEnd : range.total - 1;
    const bool exact = range.valid && range.first == rangeStart && range.last == wantedLast &&
                       (rangeEnd >= 0 || range.total > 0) &&
                       (contentLength < 0 || contentLength == range.last - range.first + 1);
    if (!exact)
      return failInCallback("the server sent other bytes than asked for (Content-Range: " + headers["content-range"] +
                                ", asked for bytes " + std::to_string(rangeStart) + "-" +
                                (rangeEnd >= 0 ? std::to_string(rangeEnd) : std::string()) + ")",
                            Attempt::Fatal, ExitStatus::ServerError);
    if (knownTotal > 0 && range.total > 0 && range.total != knownTotal)
      return failInCallback("the file on the server changed its length (" + std::to_string(knownTotal) + " → " +
                                std::to_string(range.total) + " bytes)",
                            Attempt::Fatal, ExitStatus::ServerError);
    if (range.total > 0) knownTotal = range.total;
    expectedBody = range.last - range.first + 1;
    return true;
  }
  if (status == 206)
    return failInCallback("the server sent part of the file without being asked", Attempt::Fatal,
                          ExitStatus::ServerError);
  if (askedRange) {
    // A 200 to a range request is the whole file: never appended to the bytes we have.
    const std::string newValidator = headers["etag"].empty() ? headers["last-modified"] : headers["etag"];
    const bool changed = !validator.empty() && !newValidator.empty() && newValidator != validator;
    if (isSegment() && changed && fileBytes > 0) {
      // The kept bytes belong to an older file: drop them, so the next start fetches anew.
      unlink(target.c_str());
      return failInCallback("the file on the server has changed since this segment began; its block starts over",
                            Attempt::Fatal, ExitStatus::Generic);
    }
    if (isSegment())
      return failInCallback("the server does not send byte ranges; the segment cannot be fetched", Attempt::Fatal,
                            ExitStatus::ServerError);
    if (changed)
      return failInCallback("the file on the server has changed since the partial download; not resuming",
                            Attempt::Fatal, ExitStatus::Generic);
    startOver = true;
    reportNote(reporter, "Note", "the server does not resume this file; starting over");
  }
  knownTotal = contentLength;
  expectedBody = contentLength;
  return true;
}

// Kinds 70, 103 and 69: the length line, the total and what is left of a resumed file.
void Retriever::State::reportLengths(std::int64_t resumedFrom, const std::string& type) {
  const std::string typeText = type.empty() ? std::string() : " [" + type + "]";
  const std::int64_t shownTotal = isSegment() ? segmentLength() : knownTotal;
  if (shownTotal < 0) {
    reporter.report(Kind::LengthLine, "unspecified" + typeText);
    return;
  }
  const std::int64_t remaining = knownTotal - resumedFrom;
  reporter.report(Kind::LengthLine, std::to_string(shownTotal) +
                                        (resumedFrom > 0 ? " (" + std::to_string(remaining) + " to go)" : "") + typeText);
  reporter.report(Kind::TotalLength, std::to_string(shownTotal));
  if (resumedFrom > 0) reporter.report(Kind::RemainingLength, std::to_string(remaining));
}

bool Retriever::State::acceptBody() {
  const auto lengthHeader = headers.find("content-length");
  const std::int64_t contentLength =
      lengthHeader == headers.end() || options.ignoreLength ? -1 : std::atoll(lengthHeader->second.c_str());
  bool startOver = false;
  if (!checkAnswer(contentLength, startOver)) return false;

  const std::string type = headers["content-type"];
  if (options.htmlExtension && !fileOpened && lower(type).rfind("text/html", 0) == 0) {
    const std::string name = lower(target.filename().string());
    if (!name.ends_with(".html") && !name.ends_with(".htm")) target += ".html";
  }
  if (options.spider) {
    if (knownTotal >= 0) reporter.report(Kind::LengthLine, std::to_string(knownTotal));
    if (!type.empty()) reporter.report(Kind::ContentType, type);
    return true;
  }
  reportLengths(startOver || isSegment() ? 0 : rangeStart, type);
  if (!type.empty()) reporter.report(Kind::ContentType, type);
  if (!openOutput(startOver)) return false;
  const std::string newValidator = headers["etag"].empty() ? headers["last-modified"] : headers["etag"];
  if (!writingTemp && !newValidator.empty()) storeValidator(writePath, newValidator);
  validator = newValidator;
  meter = std::make_unique<ProgressMeter>(reporter, isSegment() ? segmentLength() : knownTotal, fileBytes);
  accepted = true;
  if (options.saveHeaders && fileBytes == 0 && writer) (void)writer->append(rawHeaders.data(), rawHeaders.size());
  return true;
}

bool Retriever::State::acceptFtpBody() {
  curl_off_t length = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (isSegment()) {
    knownTotal = -1;
    expectedBody = rangeEnd - rangeStart + 1;
  } else {
    knownTotal = length >= 0 ? length + rangeStart : -1;
    expectedBody = options.ignoreLength ? -1 : length;
  }
  if (options.spider) return true;
  reportLengths(isSegment() ? 0 : rangeStart, {});
  if (!openOutput(false)) return false;
  meter = std::make_unique<ProgressMeter>(reporter, isSegment() ? segmentLength() : knownTotal, fileBytes);
  accepted = true;
  return true;
}

bool Retriever::State::openOutput(bool startOver) {
  if (writer) {
    // A later attempt of this run: the file is ours; starting over empties it.
    if (startOver) {
      if (!writer->truncateToEmpty()) {
        reporter.report(Kind::ErrorWritingTo, writePath.string());
        reporter.report(Kind::ErrorWritingReason, writer->error());
        return failInCallback("", Attempt::Fatal, ExitStatus::FileIo);
      }
      fileBytes = 0;
    }
    return true;
  }
  std::string error;
  int fd = -1;
  writePath = target;
  writingTemp = false;
  // A crawl's file replaces what an earlier run left under its name.
  const bool replacing = task.updateCheck || startOver || (options.timestamping && fileSize(target) >= 0) ||
                         !hints.target.empty();
  if (isSegment()) {
    fd = resumeExisting ? openForAppend(target, error) : openReplacedFile(target, error);
  } else if (!options.outputDocument.empty()) {
    if (options.outputDocument == "-")
      fd = dup(STDOUT_FILENO);
    else
      fd = outputDocumentStarted || fileBytes > 0 ? openForAppend(target, error) : openReplacedFile(target, error);
    outputDocumentStarted = true;
  } else if (replacing) {
    fd = openTempBeside(target, writePath, error);
    writingTemp = fd >= 0;
  } else if (fileBytes > 0 || resumeExisting) {
    fd = openForAppend(target, error);
  } else {
    fd = openFreeName(target, error);
    writePath = target;
  }
  if (startOver) fileBytes = 0;
  if (fd < 0) {
    reporter.report(Kind::CannotWriteTo, target.string());
    reporter.report(Kind::CannotWriteReason, error);
    return failInCallback("", Attempt::Fatal, ExitStatus::FileIo);
  }
  writer = std::make_unique<FileWriter>(fd);
  fileOpened = true;
  reporter.report(Kind::SavingAs, target.string());
  return true;
}

std::size_t Retriever::State::onBody(const char* data, std::size_t size) {
  // Without a body (probe, --spider) libcurl still passes FTP's file facts here as text.
  if (noBody) return size;
  if (ftp && !accepted && !headersDone) {
    headersDone = true;
    if (!acceptFtpBody()) return 0;
  }
  if (probeFinished) return 0;
  if (!accepted) return size;  // redirect and error bodies are dropped
  if (isSegment() && fileBytes + static_cast<std::int64_t>(size) > segmentLength()) {
    failInCallback("the server sent more bytes than the segment holds", Attempt::Fatal, ExitStatus::ServerError);
    return 0;
  }
  if (writer && !writer->append(data, size)) {
    countOnlyWritten(static_cast<std::int64_t>(size));
    reporter.report(Kind::ErrorWritingTo, writePath.string());
    reporter.report(Kind::ErrorWritingReason, writer->error());
    failInCallback("", Attempt::Fatal, ExitStatus::FileIo);
    return 0;
  }
  const auto bytes = static_cast<std::int64_t>(size);
  fileBytes += bytes;
  bodyReceived += bytes;
  sessionBytes += bytes;
  if (rateLimit && !holdToRateLimit(bytes)) return 0;
  return size;
}

// After a failed write (a full disk): the counts and the last progress report say what
// reached the file, not what arrived. `lastPiece` is the piece that failed, not yet counted.
void Retriever::State::countOnlyWritten(std::int64_t lastPiece) {
  const std::int64_t lost = writer->unwritten() - lastPiece;
  fileBytes = std::max<std::int64_t>(0, fileBytes - lost);
  sessionBytes = std::max<std::int64_t>(0, sessionBytes - lost);
  if (meter) meter->finish(fileBytes);
}

// Waits off what the last piece ran ahead of the limit, in slices, so a stop still ends
// the worker at once and the progress keeps coming. False when a stop came.
bool Retriever::State::holdToRateLimit(std::int64_t bytes) {
  constexpr auto kSlice = std::chrono::milliseconds(100);
  const auto until = RateLimit::Clock::now() + rateLimit->count(bytes);
  for (auto now = RateLimit::Clock::now(); now < until; now = RateLimit::Clock::now()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    if (!stop.sleepFor(std::min<std::chrono::milliseconds>(left, kSlice))) return false;
    if (meter) meter->update(fileBytes);
  }
  return true;
}

void Retriever::State::applyCommonOptions(bool withCredentials) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options.userAgent ? options.userAgent->c_str() : kDefaultUserAgent);
  const std::string& referer = hints.referer.empty() ? options.referer : hints.referer;
  if (!referer.empty()) curl_easy_setopt(curl, CURLOPT_REFERER, referer.c_str());
  if (!options.bindAddress.empty()) curl_easy_setopt(curl, CURLOPT_INTERFACE, options.bindAddress.c_str());
  if (options.timeoutSeconds > 0) {
    const auto milliseconds = static_cast<long>(options.timeoutSeconds * 1000);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds);
    // A read time-out: less than a byte a second for that long ends the attempt.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, milliseconds / 1000));
  }
  if (!options.useProxy)
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  else if (!task.proxyText.empty())
    curl_easy_setopt(curl, CURLOPT_PROXY, task.proxyText.c_str());
  if (!options.proxyUser.empty() || !options.proxyPassword.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, options.proxyUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, options.proxyPassword.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  const bool web = request.scheme == "http" || request.scheme == "https";
  if (withCredentials && web && (!options.httpUser.empty() || !options.httpPassword.empty())) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, options.httpUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, options.httpPassword.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  if (options.cookies) {
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, options.loadCookies.c_str());
    if (!options.saveCookies.empty()) curl_easy_setopt(curl, CURLOPT_COOKIEJAR, options.saveCookies.c_str());
  }
  if (request.scheme == "ftp" && !options.passiveFtp) curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
}

bool Retriever::State::freshHandle() {
  if (curl) curl_easy_cleanup(curl);
  curl = curl_easy_init();
  if (curl) curl_easy_setopt(curl, CURLOPT_SHARE, share);
  return curl != nullptr;
}

void Retriever::State::configureRequest() {
  errorBuffer[0] = '\0';
  curl_easy_setopt(curl, CURLOPT_URL, requestUrl.c_str());
  applyCommonOptions(sameOrigin(request, original));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE,
                   options.limitRate > 0 ? receiveBufferFor(options.limitRate, kReceiveBufferSize) : kReceiveBufferSize);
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
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openSocketCallback);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, prereqCallback);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
  if (ftp) {
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, debugCallback);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  }
  if (noBody) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (options.ignoreLength) curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);

  if (rangeEnd >= 0) {
    const std::string range = std::to_string(rangeStart) + "-" + std::to_string(rangeEnd);
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  } else if (rangeStart > 0) {
    if (ftp) {
      curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(rangeStart));
    } else {
      const std::string range = std::to_string(rangeStart) + "-";
      curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    }
  }
  curl_slist_free_all(headerList);
  headerList = nullptr;
  for (const auto& header : options.headers) headerList = curl_slist_append(headerList, header.c_str());
  if (!options.allowCache) {
    headerList = curl_slist_append(headerList, "Pragma: no-cache");
    headerList = curl_slist_append(headerList, "Cache-Control: no-cache");
  }
  // Resume only if the server still has the same file; otherwise it sends it whole.
  const bool resuming = isSegment() ? fileBytes > 0 : rangeStart > 0;
  const bool ifRange = resuming && !validator.empty() && !ftp;
  if (ifRange) headerList = curl_slist_append(headerList, ("If-Range: " + validator).c_str());
  if (headerList) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
}

Attempt Retriever::State::performRequest(bool& redirected, std::string& nextUrl) {
  status = 0;
  reason.clear();
  headers.clear();
  rawHeaders.clear();
  headersDone = false;
  accepted = false;
  abortText.clear();
  expectedBody = -1;
  bodyReceived = 0;
  socketOpened = false;
  connectLineOpen = false;
  ftpDialogue.reset();
  meter.reset();
  rateLimit.reset();
  if (options.limitRate > 0) rateLimit.emplace(options.limitRate);
  redirected = false;

  const auto parts = parseUrl(requestUrl);
  if (!parts) {
    reportNote(reporter, "Error", "not a URL: " + maskedUrl(requestUrl));
    failure = ExitStatus::Generic;
    return Attempt::Fatal;
  }
  request = *parts;
  ftp = request.scheme == "ftp";
  if (!freshHandle()) {
    reportNote(reporter, "Error", "out of memory");
    failure = ExitStatus::Generic;
    return Attempt::Fatal;
  }
  const bool viaProxy = options.useProxy && !task.proxyText.empty();
  resolvingLine = !viaProxy && !isIpLiteral(request.host);
  if (resolvingLine) reporter.report(Kind::Resolving, request.host);
  configureRequest();
  const CURLcode code = curl_easy_perform(curl);
  if (resolvingLine && code == CURLE_COULDNT_RESOLVE_HOST) reporter.report(Kind::ResolveFailed, " " + request.host);
  if (connectLineOpen && code == CURLE_COULDNT_CONNECT) reporter.report(Kind::ConnectFailed);
  resolvingLine = false;
  connectLineOpen = false;
  if (stop.requested()) return Attempt::Stopped;
  if (!ftp && headersDone && isRedirect(status) && abortText.empty()) {
    const std::string location = headers["location"];
    if (location.empty()) {
      reporter.report(Kind::RedirectNoLocation, std::to_string(status) + ")");
      failure = ExitStatus::ServerError;
      return Attempt::Fatal;
    }
    char* resolved = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &resolved);
    nextUrl = resolved ? std::string(resolved) : resolveUrl(requestUrl, location);
    reporter.report(Kind::LocationOf, maskedUrl(nextUrl));
    reporter.report(Kind::LocationNote, "[following]");
    redirected = true;
    return Attempt::Done;
  }
  return classifyAfterPerform(code);
}

Attempt Retriever::State::attemptOnce() {
  std::set<std::string> visited{originalUrl};
  requestUrl = originalUrl;
  for (int hop = 0; hop <= kMaxRedirections; ++hop) {
    bool redirected = false;
    std::string next;
    const Attempt attempt = performRequest(redirected, next);
    if (!redirected) return attempt;
    if (!visited.insert(next).second) {
      reporter.report(Kind::RedirectCycle, maskedUrl(next) + ": ");
      failure = ExitStatus::ServerError;
      return Attempt::Fatal;
    }
    const auto parts = parseUrl(next);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https" && parts->scheme != "ftp")) {
      reportNote(reporter, "Error", "redirected to an unsupported location: " + maskedUrl(next));
      failure = ExitStatus::ServerError;
      return Attempt::Fatal;
    }
    requestUrl = next;
  }
  reporter.report(Kind::RedirectsExceeded, std::to_string(kMaxRedirections));
  failure = ExitStatus::ServerError;
  return Attempt::Fatal;
}

namespace {
struct CodeClass {
  Attempt attempt;
  ExitStatus status;
};

CodeClass classifyCode(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return {Attempt::Fatal, ExitStatus::Network};
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_WEIRD_SERVER_REPLY: return {Attempt::Retry, ExitStatus::Network};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND: return {Attempt::Fatal, ExitStatus::Tls};
    case CURLE_LOGIN_DENIED: return {Attempt::Fatal, ExitStatus::Auth};
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_BAD_DOWNLOAD_RESUME:
    case CURLE_RANGE_ERROR: return {Attempt::Fatal, ExitStatus::ServerError};
    case CURLE_WRITE_ERROR: return {Attempt::Fatal, ExitStatus::FileIo};
    default: return {Attempt::Fatal, ExitStatus::Generic};
  }
}
}  // namespace

Attempt Retriever::State::classifyAfterPerform(CURLcode code) {
  if (probeFinished) return Attempt::Done;
  if (!abortText.empty()) {
    if (abortText != " ") reportNote(reporter, "Error", abortText);
    failure = abortStatus;
    return abortAttempt;
  }
  if (code != CURLE_OK) {
    const CodeClass kind = classifyCode(code);
    const std::string text = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    reportNote(reporter, "Error", text);
    failure = kind.status;
    return kind.attempt;
  }
  if (ftp && isProbe()) {
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    knownTotal = length;
    probeRangesServed = length > 0;
    probeFinished = true;
    if (length >= 0) reporter.report(Kind::LengthLine, std::to_string(length));
    return Attempt::Done;
  }
  if (!ftp) {
    if (status == 401 || status == 407) {
      const std::string scheme = lower(headers[status == 401 ? "www-authenticate" : "proxy-authenticate"]);
      const bool known = scheme.empty() || scheme.rfind("basic", 0) == 0;
      reporter.report(known ? Kind::AuthFailed : Kind::UnknownAuthScheme);
      failure = ExitStatus::Auth;
      return Attempt::Fatal;
    }
    if (status == 416 && rangeStart > 0 && !isSegment()) {
      const ContentRange range = parseContentRange(headers["content-range"]);
      if (range.total == rangeStart) {
        reporter.report(Kind::AlreadyComplete);
        alreadyComplete = true;
        return Attempt::Done;
      }
    }
    if (status >= 300 || status < 200) {
      reportNote(reporter, "ERROR " + std::to_string(status), reason);
      failure = ExitStatus::ServerError;
      return Attempt::Fatal;
    }
    if (!accepted && !options.spider) {
      reportNote(reporter, "Error", "no usable answer from the server");
      failure = ExitStatus::ServerError;
      return Attempt::Fatal;
    }
  } else if (!accepted && !noBody) {
    headersDone = true;  // an empty file: no body callback came
    if (!acceptFtpBody()) return classifyAfterPerform(CURLE_OK);
  }
  if (!options.spider && expectedBody >= 0 && bodyReceived < expectedBody) {
    reportNote(reporter, "Error", "connection closed at byte " + std::to_string(fileBytes));
    failure = ExitStatus::Network;
    return Attempt::Retry;
  }
  if (isSegment() && fileBytes != segmentLength()) {
    reportNote(reporter, "Error", "the segment is incomplete (" + std::to_string(fileBytes) + " of " +
                                      std::to_string(segmentLength()) + " bytes)");
    failure = ExitStatus::Network;
    return Attempt::Retry;
  }
  return Attempt::Done;
}

bool Retriever::State::finishSuccess() {
  if (writer && !writer->finish()) {
    countOnlyWritten(0);
    reporter.report(Kind::ErrorWritingTo, writePath.string());
    reporter.report(Kind::ErrorWritingReason, writer->error());
    return false;
  }
  writer.reset();
  if (meter) meter->finish(fileBytes);
  if (writingTemp) {
    if (rename(writePath.c_str(), target.c_str()) != 0) {
      reporter.report(Kind::CannotWriteTo, target.string());
      reporter.report(Kind::CannotWriteReason, std::strerror(errno));
      unlink(writePath.c_str());
      return false;
    }
    writingTemp = false;
  }
  if (!isSegment() && options.outputDocument.empty() && fileOpened) {
    storeValidator(target, "");
    curl_off_t remoteTime = -1;
    curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &remoteTime);
    if (options.timestamping && remoteTime < 0 && !headers["last-modified"].empty())
      reporter.report(Kind::BadLastModified);
    if (remoteTime >= 0) {
      const timeval times[2] = {{static_cast<time_t>(remoteTime), 0}, {static_cast<time_t>(remoteTime), 0}};
      lutimes(target.c_str(), times);
    }
  }
  reporter.report(Kind::FinishedAt, clockText());
  const RateText speed = rateText(meter ? meter->averageRate() : 0.0);
  reporter.report(Kind::AverageSpeed, speed.value + " " + speed.unit);
  reporter.report(Kind::SavedAs, target.string());
  return true;
}

void Retriever::State::abandonPartial() {
  if (writer) (void)writer->finish();
  writer.reset();
  if (writingTemp) unlink(writePath.c_str());
  writingTemp = false;
}

void Retriever::State::resetForUrl() {
  writer.reset();
  writingTemp = false;
  fileOpened = false;
  resumeExisting = false;
  fileBytes = 0;
  knownTotal = -1;
  validator.clear();
  meter.reset();
  sessionBytes = 0;
  failure = ExitStatus::Generic;
  probeFinished = false;
  probeRangesServed = false;
  alreadyComplete = false;
}

bool Retriever::State::prepareTarget(RetrievalResult& result) {
  if (!options.outputDocument.empty()) {
    fs::path document(options.outputDocument);
    // A relative -O name lands in the save directory, like every other download.
    if (document.is_relative() && !options.directoryPrefix.empty()) document = fs::path(options.directoryPrefix) / document;
    target = document;
  } else {
    target = hints.target.empty() ? localPathFor(original, options) : hints.target;
  }
  if (isSegment()) target += ".block." + std::to_string(task.segmentIndex);
  std::string error;
  if (!makeParentDirectories(target, error)) {
    reporter.report(Kind::CannotWriteTo, target.string());
    reporter.report(Kind::CannotWriteReason, error);
    result.status = ExitStatus::FileIo;
    return false;
  }
  if (isSegment()) {
    // -c (always there for a segmented download): a block that a stopped or failed
    // worker left is continued; its bytes are checked against the server by If-Range.
    const std::int64_t kept = options.continueDownload ? fileSize(target) : -1;
    if (kept > 0 && kept < segmentLength()) {
      fileBytes = kept;
      resumeExisting = true;
      validator = readValidator(target);
    }
    return true;
  }
  if (task.updateCheck) return true;
  if (options.noClobber && !hints.listing && options.outputDocument.empty() && fileSize(target) >= 0) {
    reporter.report(Kind::AlreadyThere, target.string());
    result.status = ExitStatus::Success;
    result.alreadyThere = true;
    result.savedFile = target;
    return false;
  }
  if (options.continueDownload && !hints.listing && options.outputDocument.empty()) {
    const std::int64_t size = fileSize(target);
    resumeExisting = size >= 0;
    if (size > 0) {
      fileBytes = size;
      validator = readValidator(target);
    }
  }
  return true;
}

// -N: a HEAD request (or FTP MDTM/SIZE) decides whether the local file is current.
bool Retriever::State::timestampSaysSkip() {
  struct stat local {};
  if (lstat(target.c_str(), &local) != 0 || !S_ISREG(local.st_mode)) return false;
  request = original;
  if (!freshHandle()) return false;
  curl_easy_setopt(curl, CURLOPT_URL, originalUrl.c_str());
  applyCommonOptions(true);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirections));
  curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  if (curl_easy_perform(curl) != CURLE_OK) return false;
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  const bool isFtp = original.scheme == "ftp";
  if (!isFtp && code / 100 != 2) return false;
  curl_off_t remoteTime = -1, remoteSize = -1;
  curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &remoteTime);
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &remoteSize);
  if (remoteTime < 0) {
    reporter.report(Kind::NoLastModified);
    return false;
  }
  const std::string name = target.string();
  if (remoteTime <= local.st_mtime) {
    if (remoteSize < 0 || remoteSize == local.st_size) {
      reporter.report(isFtp ? Kind::FtpNotNewer : Kind::NotNewer, name);
      return true;
    }
    reporter.report(isFtp ? Kind::FtpSizesDiffer : Kind::SizesDiffer, std::to_string(local.st_size) + ") --");
    return false;
  }
  reporter.report(isFtp ? Kind::FtpNewer : Kind::RemoteNewer, isFtp ? name : std::string());
  return false;
}

namespace {
std::chrono::milliseconds retryPause(const WorkerOptions& options, int attempt) {
  double seconds = options.waitRetrySeconds > 0 ? std::min<double>(attempt, options.waitRetrySeconds)
                                                 : options.waitSeconds;
  // Retrying without end (-t 0, the empty profile's value) and without a pause would
  // hammer the server and flood Pullvex with "Retrying": back off up to ten seconds.
  if (options.tries == 0) seconds = std::max<double>(seconds, std::min(attempt, 10));
  if (options.randomWait && seconds > 0) {
    static std::mt19937 random(std::random_device{}());
    seconds *= std::uniform_real_distribution<double>(0.5, 1.5)(random);
  }
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}
}  // namespace

RetrievalResult Retriever::State::run(const std::string& url) {
  RetrievalResult result;
  resetForUrl();
  originalUrl = encodedUrl(url);
  const auto parts = parseUrl(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https" && parts->scheme != "ftp")) {
    reportNote(reporter, "Error", "not a URL this worker can fetch: " + maskedUrl(url));
    result.status = ExitStatus::Generic;
    return result;
  }
  original = *parts;
  request = original;
  if (isSegment() && (task.rangeFirst < 1 || task.rangeLast < task.rangeFirst)) {
    reportNote(reporter, "Error", "no such byte range: " + std::to_string(task.rangeFirst) + "-" +
                                      std::to_string(task.rangeLast));
    result.status = ExitStatus::Generic;
    return result;
  }
  const bool writesFile = !isProbe() && !options.spider;
  if (writesFile && !prepareTarget(result)) return result;
  reporter.report(Kind::StartedAt, clockText());
  reporter.report(Kind::StartedUrl, maskedUrl(url));
  if (writesFile && options.timestamping && !hints.listing && timestampSaysSkip()) {
    result.status = ExitStatus::Success;
    result.alreadyThere = true;
    result.savedFile = target;
    return result;
  }
  noBody = options.spider || (isProbe() && original.scheme == "ftp");

  for (int attempt = 1;; ++attempt) {
    if (isProbe()) {
      rangeStart = 0;
      rangeEnd = original.scheme == "ftp" ? -1 : 0;
    } else if (isSegment()) {
      rangeStart = segmentFirst() + fileBytes;
      rangeEnd = task.rangeLast - 1;
    } else {
      rangeStart = fileBytes;
      rangeEnd = -1;
    }
    const Attempt outcome = attemptOnce();
    if (outcome == Attempt::Done) break;
    if (outcome == Attempt::Stopped) {
      abandonPartial();
      result.stopped = true;
      return result;
    }
    const bool triesLeft = options.tries == 0 || attempt < options.tries;
    if (outcome == Attempt::Fatal || !triesLeft) {
      if (outcome == Attempt::Retry) reporter.report(Kind::GivingUp);
      abandonPartial();
      result.status = failure;
      result.bytes = sessionBytes;
      return result;
    }
    reporter.report(Kind::Retrying);
    if (!stop.sleepFor(retryPause(options, attempt))) {
      abandonPartial();
      result.stopped = true;
      return result;
    }
  }
  result.bytes = sessionBytes;
  if (isProbe()) {
    result.answered = probeFinished;
    result.rangesServed = probeRangesServed && knownTotal > 0;
    result.status = result.rangesServed ? ExitStatus::Success : ExitStatus::ServerError;
    if (result.rangesServed) reporter.report(Kind::TotalLength, std::to_string(knownTotal));
    return result;
  }
  if (options.spider || alreadyComplete) {
    abandonPartial();
    result.status = ExitStatus::Success;
    return result;
  }
  const bool saved = finishSuccess();
  result.status = saved ? ExitStatus::Success : ExitStatus::FileIo;
  result.fileComplete = saved && fileOpened && !isSegment();
  result.savedFile = target;
  result.contentType = headers["content-type"];
  if (requestUrl != originalUrl) result.finalUrl = requestUrl;
  return result;
}

Retriever::Retriever(const WorkerOptions& options, const TaskSettings& task, Reporter& reporter, StopSignal& stop)
    : m_state(std::make_unique<State>(options, task, reporter, stop)) {
  m_state->share = curl_share_init();
  if (!m_state->share) return;
  for (const curl_lock_data shared : {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_CONNECT,
                                      CURL_LOCK_DATA_SSL_SESSION})
    curl_share_setopt(m_state->share, CURLSHOPT_SHARE, shared);
}

Retriever::~Retriever() {
  m_state->abandonPartial();
  // The last handle writes the cookie jar (--save-cookies) as it goes.
  if (m_state->curl) curl_easy_cleanup(m_state->curl);
  curl_slist_free_all(m_state->headerList);
  if (m_state->share) curl_share_cleanup(m_state->share);
}

RetrievalResult Retriever::retrieve(const std::string& url) { return retrieve(url, RetrieveHints{}); }

RetrievalResult Retriever::retrieve(const std::string& url, const RetrieveHints& hints) {
  m_state->hints = hints;
  if (!m_state->share) return {};
  return m_state->run(url);
}

}  // namespace pullvex::worker
