// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/retrieval.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include <sys/stat.h>

#include "worker/curl_driver.h"
#include "worker/ftp_dialogue.h"
#include "worker/live_rate.h"
#include "worker/local_target.h"
#include "worker/progress_meter.h"
#include "worker/report_events.h"
#include "worker/rate_limit.h"
#include "worker/response_head.h"
#include "worker/retry_policy.h"
#include "worker/segment_cut.h"
#include "worker/url_text.h"

namespace pullvex::worker {

namespace {

// Fetches a URL into a local file, or only learns its length, over HTTP or FTP through libcurl.
// run() prepares the target and loops over tries; attemptOnce() follows redirections,
// performRequest() makes each request, and classifyAfterPerform() turns its end into an Attempt.
// While libcurl works, its callbacks enter State, which decides whether the body may go into the
// file. A callback can only cut the transfer, so it leaves its reason in `exchange` for the code
// after perform(). `exchange` is renewed per request, while the origin lists last as long as the
// Retriever.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string joined(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) text += (text.empty() ? "" : ", ") + value;
  return text;
}

bool among(const std::vector<UrlParts>& origins, const UrlParts& url) {
  return std::any_of(origins.begin(), origins.end(), [&](const UrlParts& origin) { return sameOrigin(origin, url); });
}

// An unparsed URL counts as not fetchable, so callers can pass the result of parseUrl() straight
// in and dereference it after a true.
bool fetchable(const std::optional<UrlParts>& parts) {
  return parts && (parts->scheme == "http" || parts->scheme == "https" || parts->scheme == "ftp");
}

}  // namespace

// The order matters: StderrReporter keeps the head and prints the line when the text arrives.
void reportNote(Reporter& reporter, const std::string& head, const std::string& text) {
  reporter.report(Kind::NoteHead, head);
  reporter.report(Kind::NoteText, text);
}

// One URL's retrieval: its attempts, the redirections of each, and what each answer
// means for the local file.
struct Retriever::State final : TransferEvents {
  // The options, task, reporter and stop signal are borrowed and must outlive the Retriever.
  const WorkerOptions& options;
  const TaskSettings& task;
  Reporter& reporter;
  StopSignal& stop;
  CurlDriver driver;
  LocalTarget local;
  // Its initializer uses reporter and options, which are declared above it and therefore already
  // bound. Keep that order.
  FtpDialogue ftpDialogue{reporter, options.serverResponse};
  RetrieveHints hints;
  // Across URLs: the servers of the URLs the user gave (only they get the user's
  // credentials), and those that asked for Digest.
  std::vector<UrlParts> namedOrigins;
  std::vector<UrlParts> digestOrigins;

  // Per URL
  std::string originalUrl;
  UrlParts original;
  std::string requestUrl;    // the URL asked for last, after redirections
  std::string redirectedTo;  // hints.stopAtRedirect: where the server sent us
  bool spider = false;       // --spider, or a crawl's HEAD for this URL
  bool noBody = false;
  std::int64_t rangeStart = 0;   // first byte asked for (0-based), from the file's start
  std::int64_t rangeEnd = -1;    // last byte asked for, −1 to the end
  std::int64_t knownTotal = -1;  // the whole length, once the server said it
  // A segment's last byte (from 1): the handshake's, until Pullvex moves it forward;
  // segmentEnd is where it was before it moved. Both 0 while a first segment (a probe
  // that keeps block 0) does not know the total yet.
  std::int64_t segmentLast = 0;
  std::int64_t segmentEnd = 0;
  bool probeNoRanges = false;  // a first segment's server answered without a range
  std::string probeValidator;  // a probe's: the version its segments must get
  std::unique_ptr<ProgressMeter> meter;
  std::int64_t sessionBytes = 0;
  ExitStatus failure = ExitStatus::Generic;
  bool probeFinished = false;  // the probe has its answer and cut the transfer
  bool probeRangesServed = false;
  bool alreadyComplete = false;
  bool noContent = false;  // a 204: success without a file
  // -N over HTTP: the local copy's time and length, sent as If-Modified-Since (−1: none),
  // and whether the answer left the local copy as it is.
  std::int64_t ifModifiedSince = -1;
  std::int64_t localCopySize = -1;
  bool localCopyKept = false;
  // The server refused REST for bytes this run wrote: they were dropped, and the next
  // attempt fetches the file from its first byte without costing a try.
  bool restartedFromZero = false;
  // Per attempt: the method and whether the body goes, until a redirection changes them.
  std::string method;
  bool sendsBody = false;

  // Per request: what was asked, what came back, and why a callback ended the transfer.
  struct Exchange {
    UrlParts parts;
    bool ftp = false;
    ResponseHead head;
    bool ftpBodyBegun = false;
    bool ftpRetrSent = false;
    bool ftpSizeAsked = false;        // the last command sent was SIZE
    std::int64_t ftpRemoteSize = -1;  // its reply
    bool accepted = false;            // body goes into the file
    std::int64_t expectedBody = -1;
    std::int64_t bodyReceived = 0;
    bool cutReached = false;             // the segment's moved end came: the rest is another worker's
    std::optional<RateLimit> rateLimit;  // the limit in force, per request
    std::int64_t limitInForce = 0;       // what rateLimit holds to (0: none)
    std::string abortText;
    Attempt abortAttempt = Attempt::Fatal;
    ExitStatus abortStatus = ExitStatus::Generic;
  } exchange;

  State(const WorkerOptions& o, const TaskSettings& t, Reporter& r, StopSignal& s)
      : options(o), task(t), reporter(r), stop(s), driver(o, t, r), local(o, t, r) {}

  RetrievalResult run(const std::string& url);
  // The user gave `url` (on the command line or in the -i file): its server gets the
  // user's credentials. A crawl's links and robots.txt are not named.
  void name(const std::string& url);
  [[nodiscard]] Credentials credentialsFor(const UrlParts& request) const;
  [[nodiscard]] bool askedForDigest(const RequestSetup& setup);

  [[nodiscard]] std::int64_t segmentLength() const { return segmentLast - task.rangeFirst + 1; }
  void takeCut();
  [[nodiscard]] bool wholeAfterCut() const;
  void awaitFirstCut();
  bool firstSegmentAnswer();

  // Steps
  void resetForUrl();
  bool timestampSaysSkip();
  Attempt attemptOnce();
  Attempt performRequest(bool& redirected, std::string& nextUrl);
  void methodAfterRedirect(long status);
  Attempt classifyAfterPerform(CURLcode code);
  Attempt classifyHttpStatus();
  bool finishSuccess();
  void reportFailure(CURLcode code);
  void reportHeadLines(const std::string& raw);
  [[nodiscard]] FileOrigin fileOrigin() const;

  // TransferEvents
  bool onHeaderLine(std::string_view line) override;
  std::size_t onBody(const char* data, std::size_t size) override;
  bool onProgress() override;
  bool reportProgress();
  void onFtpLine(bool sent, std::string_view line) override;

  // From the callbacks
  bool onHeadersDone();
  bool acceptProbe();
  bool acceptBody();
  bool checkAnswer(std::int64_t contentLength, bool& startOver);
  bool localCopyIsCurrent();
  void reportLengths(std::int64_t resumedFrom, const std::string& type);
  void reportRefusedTruncation(std::int64_t here, std::int64_t server);
  bool acceptFtpBody();
  bool openOutput(bool startOver);
  bool holdToRateLimit(std::int64_t bytes);
  void followRateLimit();
  void countLost(std::int64_t lost);
  bool failInCallback(const std::string& text, Attempt attempt, ExitStatus status);
  bool fileChanged(const std::string& how);
};

// Returning false makes libcurl end the transfer. Interim answers come back as Part, so
// onHeadersDone() sees only the final head of a request.
bool Retriever::State::onHeaderLine(std::string_view line) {
  if (exchange.head.take(driver.handle(), line) == ResponseHead::Line::Part) return true;
  return onHeadersDone();
}

bool Retriever::State::onProgress() {
  if (stop.requested()) return false;
  takeCut();
  if (exchange.accepted && wholeAfterCut()) {
    exchange.cutReached = true;
    return false;
  }
  return !exchange.accepted || reportProgress();
}

// The bytes a report counts are in the file first, so a worker killed after it loses none
// of them.
bool Retriever::State::reportProgress() {
  if (!meter || !meter->due(local.bytes())) return true;
  std::int64_t lost = 0;
  if (!local.writeOut(lost)) {
    countLost(lost);
    return failInCallback("", Attempt::Fatal, ExitStatus::FileIo);
  }
  meter->update(local.bytes());
  return true;
}

void Retriever::State::onFtpLine(bool sent, std::string_view line) {
  if (sent) {
    // classifyAfterPerform() needs this: when no RETR went out, the remote file may already be
    // here in full.
    if (line.rfind("RETR ", 0) == 0) exchange.ftpRetrSent = true;
    // Worked out anew for each command, so a 213 reply is taken as a size only directly after
    // SIZE; MDTM is answered with 213 as well.
    exchange.ftpSizeAsked = line.rfind("SIZE ", 0) == 0;
    ftpDialogue.commandSent(line);
    return;
  }
  // The prefix takes four characters, so "213 4096" gives 4096.
  if (exchange.ftpSizeAsked && line.rfind("213 ", 0) == 0) exchange.ftpRemoteSize = std::atoll(line.data() + 4);
  ftpDialogue.replyReceived(line);
}

// Returns false so that a callback can pass the result on and thereby end the transfer. The reason
// is kept for classifyAfterPerform(), which recognises an abort by a non-empty text; that is why
// an empty one becomes a space.
bool Retriever::State::failInCallback(const std::string& text, Attempt attempt, ExitStatus status) {
  exchange.abortText = text.empty() ? std::string(" ") : text;
  exchange.abortAttempt = attempt;
  exchange.abortStatus = status;
  return false;
}

bool Retriever::State::onHeadersDone() {
  const ResponseHead& head = exchange.head;
  const long status = head.status();
  reporter.report(Kind::StatusGotIt, std::to_string(status) + (head.reason().empty() ? "" : " " + head.reason()));
  reporter.report(Kind::StatusDone, "");
  if (!options.ignoreLength && !head.lengthIsSound())
    return failInCallback("the server's answer is not valid HTTP (Content-Length: " + joined(head.contentLengths) + ")",
                          Attempt::Fatal, ExitStatus::ServerError);
  if (isRedirect(status)) return true;  // its body is not the file; the caller follows Location
  if (ifModifiedSince >= 0 && localCopyIsCurrent()) {
    localCopyKept = true;
    return failInCallback(" ", Attempt::Done, ExitStatus::Success);
  }
  if (options.serverResponse) reportHeadLines(head.raw());
  if (status / 100 != 2) return true;  // an error page: never written into the file
  if (status == 204 && !task.isProbe()) {
    noContent = true;
    return true;
  }
  return task.isProbe() ? acceptProbe() : acceptBody();
}

bool Retriever::State::acceptProbe() {
  const ResponseHead& head = exchange.head;
  const ContentRange range = parseContentRange(head.contentRange);
  probeRangesServed = head.status() == 206 && range.valid && range.first == 0 && range.total > 0;
  knownTotal = probeRangesServed ? range.total : -1;
  probeValidator = head.validator();
  if (knownTotal > 0) reporter.report(Kind::LengthLine, std::to_string(knownTotal));
  if (!head.contentType.empty()) reporter.report(Kind::ContentType, head.contentType);
  // Must be set before the callback returns false: classifyAfterPerform() looks at it first and so
  // does not take the cut transfer for an error.
  probeFinished = true;
  return false;  // nothing is transferred
}

// -N asked with If-Modified-Since: a 304 keeps the local copy, and so does a whole file
// from a server that ignored the question, when it is no newer and as long.
bool Retriever::State::localCopyIsCurrent() {
  const ResponseHead& head = exchange.head;
  const std::string name = local.path().string();
  if (head.status() == 304) {
    reporter.report(Kind::NotNewer, name);
    return true;
  }
  if (head.status() != 200) return false;
  const std::int64_t remoteTime = head.lastModified.empty() ? -1 : curl_getdate(head.lastModified.c_str(), nullptr);
  if (remoteTime < 0) {
    reporter.report(Kind::NoLastModified);
    return false;
  }
  if (remoteTime > ifModifiedSince) {
    reporter.report(Kind::RemoteNewer);
    return false;
  }
  const std::int64_t length = head.contentLength.empty() ? -1 : std::atoll(head.contentLength.c_str());
  if (length >= 0 && length != localCopySize) {
    reporter.report(Kind::SizesDiffer, std::to_string(localCopySize) + ") --");
    return false;
  }
  reporter.report(Kind::NotNewer, name);
  return true;
}

// The answer to a request for bytes rangeStart.. (or none): whether its bytes may go into
// the file, and whether the file starts over. A refusal has been noted for the caller.
bool Retriever::State::checkAnswer(std::int64_t contentLength, bool& startOver) {
  const ResponseHead& head = exchange.head;
  const long status = head.status();
  const ContentRange range = parseContentRange(head.contentRange);
  const bool askedRange = rangeStart > 0 || rangeEnd >= 0 || task.firstSegment;
  if (askedRange && status == 206) {
    const std::int64_t wantedLast = rangeEnd >= 0 ? rangeEnd : range.total - 1;
    const bool exact = range.valid && range.first == rangeStart && range.last == wantedLast &&
                       (rangeEnd >= 0 || range.total > 0) &&
                       (contentLength < 0 || contentLength == range.last - range.first + 1);
    if (!exact)
      return failInCallback("the server sent other bytes than asked for (Content-Range: " + head.contentRange +
                              ", asked for bytes " + std::to_string(rangeStart) + "-" +
                              (rangeEnd >= 0 ? std::to_string(rangeEnd) : std::string()) + ")",
                            Attempt::Fatal, ExitStatus::ServerError);
    if (knownTotal > 0 && range.total > 0 && range.total != knownTotal)
      return fileChanged("its length went from " + std::to_string(knownTotal) + " to " + std::to_string(range.total) +
                         " bytes");
    if (task.isSegment() && !options.rangeValidator.empty() && !head.validator().empty() &&
        head.validator() != options.rangeValidator)
      return fileChanged("its version went from " + options.rangeValidator + " to " + head.validator());
    if (range.total > 0) knownTotal = range.total;
    exchange.expectedBody = range.last - range.first + 1;
    return !task.firstSegment || segmentEnd > 0 || firstSegmentAnswer();
  }
  if (status == 206)
    return failInCallback("the server sent part of the file without being asked", Attempt::Fatal,
                          ExitStatus::ServerError);
  if (task.firstSegment && segmentEnd == 0) {
    // No range from this server: the worker fetches the file as a plain download.
    probeNoRanges = true;
    return failInCallback(" ", Attempt::Fatal, ExitStatus::ServerError);
  }
  if (askedRange && task.isSegment() && !options.rangeValidator.empty() && status == 200)
    return fileChanged("the server sent the whole file to a range asked for with If-Range");
  if (askedRange && !task.isSegment() && !options.rangeValidator.empty()) {
    // --range-validator vouches for the bytes kept as the caller's own, of that version:
    // a whole answer replaces them from the first byte.
    startOver = true;
    const bool changed = head.validator() != options.rangeValidator;
    reportNote(reporter, "Note",
               changed ? "the file on the server has changed since the partial download; starting over from byte 0"
                       : "the server does not resume this file; starting over");
  } else if (askedRange) {
    // A 200 to a range request is the whole file: never appended to the bytes we have.
    const std::string newValidator = head.validator();
    const bool changed = !local.validator().empty() && !newValidator.empty() && newValidator != local.validator();
    if (task.isSegment() && changed && local.bytes() > 0) {
      // The kept bytes belong to an older file: drop them, so the next start fetches anew.
      local.discard();
      return failInCallback("the file on the server has changed since this segment began; its block starts over",
                            Attempt::Fatal, ExitStatus::Generic);
    }
    if (task.isSegment())
      return failInCallback("the server does not send byte ranges; the segment cannot be fetched", Attempt::Fatal,
                            ExitStatus::ServerError);
    if (changed)
      return failInCallback("the file on the server has changed since the partial download; not resuming",
                            Attempt::Fatal, ExitStatus::Generic);
    // Only a longer file may replace the bytes kept: one of the same length is what is
    // here already, a shorter one is not worth losing them for.
    if (contentLength >= 0 && contentLength == local.bytes() && rangeEnd < 0) {
      reporter.report(Kind::AlreadyComplete);
      alreadyComplete = true;
      return failInCallback(" ", Attempt::Done, ExitStatus::Success);
    }
    if (contentLength >= 0 && contentLength < local.bytes()) {
      reportRefusedTruncation(local.bytes(), contentLength);
      return failInCallback("", Attempt::Fatal, ExitStatus::ServerError);
    }
    startOver = true;
    reportNote(reporter, "Note", "the server does not resume this file; starting over");
  }
  knownTotal = contentLength;
  exchange.expectedBody = contentLength;
  return true;
}

// -c and a whole file shorter than the bytes here: they stay, and the line says both lengths.
void Retriever::State::reportRefusedTruncation(std::int64_t here, std::int64_t server) {
  reporter.report(Kind::RefusingTruncate, local.path().string() + " (" + std::to_string(here) +
                                            " bytes here, the server's file has " + std::to_string(server) + ")");
}

// Kinds 70, 103 and 69: the length line, the total and what is left of a resumed file.
void Retriever::State::reportLengths(std::int64_t resumedFrom, const std::string& type) {
  const std::string typeText = type.empty() ? std::string() : " [" + type + "]";
  const std::int64_t shownTotal = task.isSegment() ? segmentLength() : knownTotal;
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
  const ResponseHead& head = exchange.head;
  const std::int64_t contentLength =
    head.contentLength.empty() || options.ignoreLength ? -1 : std::atoll(head.contentLength.c_str());
  bool startOver = false;
  if (!checkAnswer(contentLength, startOver)) return false;

  if (options.contentDisposition && !head.contentDisposition.empty()) local.takeServerName(head.contentDisposition);
  const std::string& type = head.contentType;
  if (options.htmlExtension && lower(type).rfind("text/html", 0) == 0) local.addHtmlExtension();
  if (spider) {
    if (knownTotal >= 0) reporter.report(Kind::LengthLine, std::to_string(knownTotal));
    if (!type.empty()) reporter.report(Kind::ContentType, type);
    return true;
  }
  reportLengths(startOver || task.isSegment() ? 0 : rangeStart, type);
  if (!type.empty()) reporter.report(Kind::ContentType, type);
  if (!openOutput(startOver)) return false;
  local.keepValidator(head.validator());
  // Pullvex records the version of a download's own file, for a later If-Range.
  if (!task.isSegment() && !hints.partOfCrawl && !head.validator().empty())
    reporter.report(Kind::ProbeValidator, head.validator());
  meter = std::make_unique<ProgressMeter>(reporter, task.isSegment() ? segmentLength() : knownTotal, local.bytes());
  exchange.accepted = true;
  if (options.saveHeaders && local.bytes() == 0) local.writeHead(head.raw());
  if (task.firstSegment && segmentLast == segmentEnd) awaitFirstCut();
  return true;
}

// A first segment's answer gives the total: the range ends where the file does, and
// the version goes before the length, whose report plans the other segments.
bool Retriever::State::firstSegmentAnswer() {
  if (knownTotal <= 0) {
    probeNoRanges = true;
    return failInCallback(" ", Attempt::Fatal, ExitStatus::ServerError);
  }
  segmentLast = segmentEnd = knownTotal;
  // 902 before the length: Pullvex plans this worker as segment 0.
  reporter.report(Kind::ProbeDone);
  const std::string validator = exchange.head.validator();
  if (!validator.empty()) reporter.report(Kind::ProbeValidator, validator);
  return true;
}

// Pullvex answers the total with this segment's end, at once: the body waits for it
// (a few milliseconds), so that block 0 never runs into the next segment's bytes.
void Retriever::State::awaitFirstCut() {
  constexpr auto kLongest = std::chrono::seconds(2);
  const auto until = std::chrono::steady_clock::now() + kLongest;
  while (!segmentCutWaiting() && !stop.requested() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  takeCut();
}

bool Retriever::State::acceptFtpBody() {
  const std::int64_t length = driver.downloadLength();
  if (task.isSegment()) {
    knownTotal = -1;
    exchange.expectedBody = rangeEnd - rangeStart + 1;
  } else {
    knownTotal = length >= 0 ? length + rangeStart : -1;
    exchange.expectedBody = options.ignoreLength ? -1 : length;
  }
  if (spider) return true;
  reportLengths(task.isSegment() ? 0 : rangeStart, {});
  if (!openOutput(false)) return false;
  meter = std::make_unique<ProgressMeter>(reporter, task.isSegment() ? segmentLength() : knownTotal, local.bytes());
  exchange.accepted = true;
  return true;
}

// A failed open ends the transfer as a file error and adds no note of its own.
bool Retriever::State::openOutput(bool startOver) {
  return local.open(startOver) || failInCallback("", Attempt::Fatal, ExitStatus::FileIo);
}

std::size_t Retriever::State::onBody(const char* data, std::size_t size) {
  // Without a body (probe, --spider) libcurl still passes FTP's file facts here as text.
  if (noBody) return size;
  if (exchange.ftp && !exchange.accepted && !exchange.ftpBodyBegun) {
    exchange.ftpBodyBegun = true;
    if (!acceptFtpBody()) return 0;
  }
  if (probeFinished) return 0;
  if (!exchange.accepted) return size;  // redirect and error bodies are dropped
  takeCut();
  const std::size_t given = size;
  if (task.isSegment() && local.bytes() + static_cast<std::int64_t>(size) > segmentLength()) {
    if (segmentLast == segmentEnd) {
      failInCallback("the server sent more bytes than the segment holds", Attempt::Fatal, ExitStatus::ServerError);
      return 0;
    }
    // The end was moved: the bytes up to it go in, and the transfer ends there.
    size = static_cast<std::size_t>(segmentLength() - local.bytes());
    exchange.cutReached = true;
  }
  const auto bytes = static_cast<std::int64_t>(size);
  std::int64_t lost = 0;
  if (size > 0 && !local.append(data, size, lost)) {
    countLost(lost);
    failInCallback("", Attempt::Fatal, ExitStatus::FileIo);
    return 0;
  }
  exchange.bodyReceived += bytes;
  sessionBytes += bytes;
  if (exchange.cutReached) return given == 0 ? 1 : 0;  // any other count than given ends it
  followRateLimit();
  if (exchange.rateLimit && !holdToRateLimit(bytes)) return 0;
  return size;
}

// Pullvex moved this segment's end forward (another worker takes the rest): the range
// now ends at the byte asked for, or where the block has got to when it is past that
// already. The length report tells Pullvex which, also when nothing changed.
void Retriever::State::takeCut() {
  if (!task.isSegment()) return;
  const std::optional<std::int64_t> asked = takeSegmentCut();
  if (!asked) return;
  const std::int64_t held = task.rangeFirst + local.bytes() - 1;
  segmentLast = std::min(segmentLast, std::max({*asked, held, task.rangeFirst}));
  if (meter) meter->setTotal(segmentLength());
  reporter.report(Kind::TotalLength, std::to_string(segmentLength()));
}

bool Retriever::State::wholeAfterCut() const {
  return task.isSegment() && segmentLast < segmentEnd && local.bytes() >= segmentLength();
}

// --limit-rate, or the limit Pullvex set since: a new one counts from this piece on.
void Retriever::State::followRateLimit() {
  const std::int64_t limit = liveRateLimit(options.limitRate);
  if (limit == exchange.limitInForce) return;
  exchange.limitInForce = limit;
  if (limit > 0)
    exchange.rateLimit.emplace(limit);
  else
    exchange.rateLimit.reset();
}

// After a failed write (a full disk): the counts and the last progress report say what
// reached the file, not what arrived.
void Retriever::State::countLost(std::int64_t lost) {
  // Held at zero, because onBody() adds a piece only after append() succeeded, so the loss need
  // not be covered by the count.
  sessionBytes = std::max<std::int64_t>(0, sessionBytes - lost);
  if (meter) meter->finish(local.bytes());
}

// Waits off what the last piece ran ahead of the limit, in slices, so a stop still ends
// the worker at once and the progress keeps coming. False when a stop came.
bool Retriever::State::holdToRateLimit(std::int64_t bytes) {
  constexpr auto kSlice = std::chrono::milliseconds(100);
  const auto until = RateLimit::Clock::now() + exchange.rateLimit->count(bytes);
  for (auto now = RateLimit::Clock::now(); now < until; now = RateLimit::Clock::now()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    if (!stop.sleepFor(std::min<std::chrono::milliseconds>(left, kSlice))) return false;
    if (!reportProgress()) return false;
    if (liveRateLimit(options.limitRate) != exchange.limitInForce) break;  // a new limit counts afresh
  }
  return true;
}

Attempt Retriever::State::performRequest(bool& redirected, std::string& nextUrl) {
  exchange = Exchange{};
  meter.reset();
  followRateLimit();
  redirected = false;

  const auto parts = parseUrl(requestUrl);
  if (!parts) {
    reportNote(reporter, "Error", "not a URL: " + maskedUrl(requestUrl));
    failure = ExitStatus::Generic;
    return Attempt::Fatal;
  }
  exchange.parts = *parts;
  exchange.ftp = parts->scheme == "ftp";
  ftpDialogue.reset(parts->path);
  RequestSetup setup;
  setup.url = requestUrl;
  setup.parts = *parts;
  setup.credentials = credentialsFor(*parts);
  setup.leftOrigin = !sameOrigin(*parts, original) || !among(namedOrigins, *parts);
  setup.referer = hints.referer.empty() ? options.referer : hints.referer;
  setup.noBody = noBody;
  setup.rangeStart = rangeStart;
  setup.rangeEnd = rangeEnd;
  setup.openRange = task.firstSegment;
  setup.method = method;
  if (sendsBody) setup.body = &*options.bodyData;
  const bool resuming = task.isSegment() ? local.bytes() > 0 : rangeStart > 0;
  if (task.isSegment() && resuming && !options.rangeValidator.empty() && !local.validator().empty() &&
      local.validator() != options.rangeValidator) {
    // The block was begun on another version: its bytes go, and the download fails.
    const std::string how =
      "the block was begun on version " + local.validator() + ", the file is now " + options.rangeValidator;
    local.discard();
    reporter.report(Kind::FileChanged, how);
    reportNote(reporter, "Error", "the file on the server changed: " + how);
    failure = ExitStatus::ServerError;
    return Attempt::Fatal;
  }
  if (resuming) setup.ifRange = local.validator();
  setup.ifModifiedSince = ifModifiedSince;
  // A segment asks for its bytes only of the version its probe saw; a continued file,
  // only of the version the caller recorded for it.
  if ((task.isSegment() || resuming) && !options.rangeValidator.empty()) setup.ifRange = options.rangeValidator;
  if (!driver.begin(setup, *this)) {
    reportNote(reporter, "Error", "out of memory");
    failure = ExitStatus::Generic;
    return Attempt::Fatal;
  }
  const CURLcode code = driver.perform();
  if (stop.requested()) return Attempt::Stopped;
  if (code == CURLE_OK && askedForDigest(setup)) return performRequest(redirected, nextUrl);
  const ResponseHead& head = exchange.head;
  if (!exchange.ftp && head.complete() && isRedirect(head.status()) && exchange.abortText.empty()) {
    if (head.location.empty()) {
      reporter.report(Kind::RedirectNoLocation, std::to_string(head.status()) + ")");
      failure = ExitStatus::ServerError;
      return Attempt::Fatal;
    }
    const std::string resolved = driver.redirectUrl();
    nextUrl = resolved.empty() ? resolveUrl(requestUrl, head.location) : resolved;
    reporter.report(Kind::LocationOf, maskedUrl(nextUrl));
    reporter.report(Kind::LocationNote, "[following]");
    redirected = true;
    methodAfterRedirect(head.status());
    return Attempt::Done;
  }
  return classifyAfterPerform(code);
}

// An unparsable URL is ignored here, and run() reports it. An origin is entered only once.
void Retriever::State::name(const std::string& url) {
  const auto parts = parseUrl(url);
  if (parts && !among(namedOrigins, *parts)) namedOrigins.push_back(*parts);
}

Credentials Retriever::State::credentialsFor(const UrlParts& request) const {
  // Servers reached only through links or redirections get no credentials, whatever they ask for.
  if (!among(namedOrigins, request)) return Credentials::None;
  return among(digestOrigins, request) ? Credentials::AfterChallenge : Credentials::Unasked;
}

// Basic went unasked and the server's 401 asks for Digest: from now on its requests
// wait for the challenge, and this one is made again at once.
bool Retriever::State::askedForDigest(const RequestSetup& setup) {
  const ResponseHead& head = exchange.head;
  // Without a user name or password a repeat would fail in the same way, so the 401 is left to
  // classifyHttpStatus().
  if (setup.credentials != Credentials::Unasked || !head.complete() || head.status() != 401 ||
      !head.offersAuth("digest") || (options.httpUser.empty() && options.httpPassword.empty()))
    return false;
  // Holds for every later URL on this origin, which saves them the refused first request.
  digestOrigins.push_back(setup.parts);
  return true;
}

// As wget: a 303 makes any method a GET without body, a 301 or 302 a POST; 307 and 308
// keep the method and the body.
void Retriever::State::methodAfterRedirect(long status) {
  if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
    method.clear();
    sendsBody = false;
  }
}

Attempt Retriever::State::attemptOnce() {
  method = options.method;
  sendsBody = options.bodyData.has_value();
  std::set<std::string> visited{originalUrl};
  requestUrl = originalUrl;
  for (int hop = 0; hop <= options.maxRedirect; ++hop) {
    bool redirected = false;
    std::string next;
    const Attempt attempt = performRequest(redirected, next);
    if (!redirected) return attempt;
    if (!visited.insert(next).second) {
      reporter.report(Kind::RedirectCycle, maskedUrl(next) + ": ");
      failure = ExitStatus::ServerError;
      return Attempt::Fatal;
    }
    if (!fetchable(parseUrl(next))) {
      reportNote(reporter, "Error", "redirected to an unsupported location: " + maskedUrl(next));
      failure = ExitStatus::ServerError;
      return Attempt::Fatal;
    }
    if (hints.stopAtRedirect) {
      redirectedTo = next;
      return Attempt::Done;
    }
    requestUrl = next;
  }
  reporter.report(Kind::RedirectsExceeded, std::to_string(options.maxRedirect));
  failure = ExitStatus::ServerError;
  return Attempt::Fatal;
}

Attempt Retriever::State::classifyAfterPerform(CURLcode code) {
  if (probeFinished) return Attempt::Done;
  if (!exchange.abortText.empty()) {
    if (exchange.abortText != " ") reportNote(reporter, "Error", exchange.abortText);
    failure = exchange.abortStatus;
    return exchange.abortAttempt;
  }
  if (exchange.cutReached && local.bytes() == segmentLength()) return Attempt::Done;
  // libcurl refuses a header line beyond its limit (100 KiB) as out of memory: it is
  // the server's answer that is bad.
  if (code == CURLE_OUT_OF_MEMORY && !exchange.ftp && driver.requestSent() && !exchange.head.complete()) {
    reportNote(reporter, "Error", "the server's answer has a header line too long to be read");
    failure = ExitStatus::ServerError;
    return Attempt::Fatal;
  }
  if (code == CURLE_FTP_COULDNT_USE_REST && rangeStart > 0 && local.startOverOwnFile()) {
    reporter.report(Kind::FtpRestFailedScratch);
    restartedFromZero = true;
    return Attempt::Retry;
  }
  if (code != CURLE_OK) {
    const Verdict verdict = verdictFor(code);
    reportFailure(code);
    failure = verdict.status;
    return verdict.attempt;
  }
  if (exchange.ftp && task.isProbe()) {
    const std::int64_t length = driver.downloadLength();
    knownTotal = length;
    probeRangesServed = length > 0;
    probeFinished = true;
    if (length >= 0) reporter.report(Kind::LengthLine, std::to_string(length));
    return Attempt::Done;
  }
  if (!exchange.ftp) {
    const Attempt attempt = classifyHttpStatus();
    if (attempt != Attempt::Done || alreadyComplete || noContent || localCopyKept) return attempt;
  } else if (rangeStart > 0 && !exchange.ftpRetrSent && exchange.ftpRemoteSize == rangeStart && !task.isSegment()) {
    // libcurl sends no RETR for a file that is already whole.
    reporter.report(Kind::AlreadyComplete);
    alreadyComplete = true;
    return Attempt::Done;
  } else if (!exchange.accepted && !noBody) {
    exchange.ftpBodyBegun = true;  // an empty file: no body callback came
    if (!acceptFtpBody()) return classifyAfterPerform(CURLE_OK);
  }
  if (!spider && exchange.expectedBody >= 0 && exchange.bodyReceived < exchange.expectedBody) {
    const std::string closedAt = "connection closed at byte " + std::to_string(local.bytes());
    if (exchange.ftp)
      reportFtpNote(reporter, "Error", closedAt);
    else
      reportNote(reporter, "Error", closedAt);
    failure = ExitStatus::Network;
    return Attempt::Retry;
  }
  if (task.isSegment() && local.bytes() != segmentLength()) {
    reportNote(reporter, "Error",
               "the segment is incomplete (" + std::to_string(local.bytes()) + " of " +
                 std::to_string(segmentLength()) + " bytes)");
    failure = ExitStatus::Network;
    return Attempt::Retry;
  }
  return Attempt::Done;
}

// An HTTP answer that libcurl completed: Done when its body is the file (or the file
// is already complete), otherwise what the status means.
Attempt Retriever::State::classifyHttpStatus() {
  const ResponseHead& head = exchange.head;
  const long status = head.status();
  if (status == 401 || status == 407) {
    const std::string proxyScheme = lower(head.proxyAuthenticate);
    // A 401 that names no scheme counts as a failed login, not as an unknown scheme. For a proxy
    // only Basic is recognised.
    const bool known = status == 401 ? head.authSchemes.empty() || head.offersAuth("basic") || head.offersAuth("digest")
                                     : proxyScheme.empty() || proxyScheme.rfind("basic", 0) == 0;
    reporter.report(known ? Kind::AuthFailed : Kind::UnknownAuthScheme);
    failure = ExitStatus::Auth;
    return Attempt::Fatal;
  }
  // A 416 to "bytes=<local size>-": nothing lies beyond the local file, unless the
  // server's Content-Range says it holds another length.
  if (status == 416 && rangeStart > 0 && rangeEnd < 0 && !task.isSegment()) {
    const ContentRange range = parseContentRange(head.contentRange);
    if (head.contentRange.empty() || range.total == rangeStart) {
      reporter.report(Kind::AlreadyComplete);
      alreadyComplete = true;
      return Attempt::Done;
    }
  }
  if (noContent) {
    reportNote(reporter, "Note", "the server has no content for this URL; nothing saved");
    return Attempt::Done;
  }
  // These gateway and overload answers may pass, so they are tried again; the other error
  // statuses, 500 among them, are final.
  if (status == 502 || status == 503 || status == 504) {
    reportErrorStatus(reporter, status, head.reason());
    failure = ExitStatus::ServerError;
    return Attempt::Retry;
  }
  // Redirections were taken out in performRequest(), so a 3xx that gets here is another one, such
  // as 304.
  if (status >= 300 || status < 200) {
    reportErrorStatus(reporter, status, head.reason());
    failure = ExitStatus::ServerError;
    return Attempt::Fatal;
  }
  if (!exchange.accepted && !spider) {
    reportNote(reporter, "Error", "no usable answer from the server");
    failure = ExitStatus::ServerError;
    return Attempt::Fatal;
  }
  return Attempt::Done;
}

bool Retriever::State::finishSuccess() {
  failure = ExitStatus::FileIo;
  std::int64_t lost = 0;
  if (!local.close(lost)) {
    countLost(lost);
    return false;
  }
  if (meter) meter->finish(local.bytes());
  if (local.wouldShorten()) {
    const std::int64_t received = local.bytes();
    local.abandon();
    reportRefusedTruncation(local.keptBytes(), received);
    failure = ExitStatus::ServerError;
    return false;
  }
  const std::int64_t remoteTime = driver.remoteTime();
  if (!local.commit(remoteTime)) return false;
  if (!task.isSegment() && options.outputDocument.empty() && local.opened() && options.timestamping && remoteTime < 0 &&
      !exchange.head.lastModified.empty())
    reporter.report(Kind::BadLastModified);
  const RateText speed = rateText(meter ? meter->averageRate() : 0.0);
  FileEnd end;
  end.origin = fileOrigin();
  end.finishedAt = clockText();
  end.speed = speed.value + " " + speed.unit;
  end.savedAs = local.path().string();
  end.bytes = local.bytes();
  end.total = task.isSegment() ? segmentLength() : knownTotal;
  reportFileEnd(reporter, end);
  return true;
}

// Judged by the URL first asked for, not by where redirections led. A listing takes precedence
// over being part of a crawl.
FileOrigin Retriever::State::fileOrigin() const {
  const bool ftp = original.scheme == "ftp";
  if (hints.listing) return FileOrigin::Listing;
  if (hints.partOfCrawl) return ftp ? FileOrigin::CrawlFtp : FileOrigin::CrawlPage;
  return ftp ? FileOrigin::Ftp : FileOrigin::Plain;
}

void Retriever::State::reportFailure(CURLcode code) {
  TransferFailure facts;
  facts.code = code;
  facts.errorText = driver.errorText(code);
  facts.ftp = exchange.ftp;
  facts.headersBegun = exchange.head.status() != 0;
  facts.headersDone = exchange.head.complete();
  facts.bodyBegun = exchange.bodyReceived > 0 || exchange.ftpBodyBegun;
  facts.host = exchange.parts.host;
  facts.port = std::to_string(exchange.parts.port);
  const auto slash = exchange.parts.path.rfind('/');
  // The part after the last slash: "/pub/a.iso" gives "a.iso". A path without one is taken whole.
  facts.remoteFile = slash == std::string::npos ? exchange.parts.path : exchange.parts.path.substr(slash + 1);
  facts.localFile = local.path().string();
  facts.pendingFtpCommand = ftpDialogue.pendingCommand();
  facts.ftpRefusalShown = ftpDialogue.refusalShown();
  facts.ftpLineOpen = ftpDialogue.refusalLineOpen();
  facts.connectionLineEnded = driver.failureShown();
  facts.ftpAbortReply = ftpDialogue.transferAbortReply();
  // Without a body there is no speed worth showing, so the field stays empty.
  if (facts.bodyBegun) {
    const RateText speed = rateText(meter ? meter->averageRate() : 0.0);
    facts.speedSoFar = speed.value + " " + speed.unit;
  }
  reportTransferFailure(reporter, facts);
}

void Retriever::State::reportHeadLines(const std::string& raw) {
  std::size_t start = 0;
  while (start < raw.size()) {
    const auto end = raw.find('\n', start);
    // The newline is left out but a carriage return stays on the line. A last line without a
    // newline is reported too.
    const std::string_view line(raw.data() + start, (end == std::string::npos ? raw.size() : end) - start);
    reportServerLine(reporter, false, line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// A segment's answer is of another version of the file than its probe's: nothing of it
// goes into the block, and Pullvex fails the whole download.
bool Retriever::State::fileChanged(const std::string& how) {
  // This report goes out from within the callback; the note with the same reason follows later
  // from classifyAfterPerform().
  reporter.report(Kind::FileChanged, how);
  return failInCallback("the file on the server changed: " + how, Attempt::Fatal, ExitStatus::ServerError);
}

void Retriever::State::resetForUrl() {
  local.reset();
  knownTotal = task.isSegment() && options.rangeTotal > 0 ? options.rangeTotal : -1;
  segmentLast = segmentEnd = task.rangeLast;
  probeNoRanges = false;
  meter.reset();
  sessionBytes = 0;
  failure = ExitStatus::Generic;
  probeFinished = false;
  probeRangesServed = false;
  alreadyComplete = false;
  noContent = false;
  ifModifiedSince = localCopySize = -1;
  localCopyKept = false;
}

// -N: FTP's MDTM and SIZE decide whether the local file is current; an HTTP request
// asks with If-Modified-Since instead.
bool Retriever::State::timestampSaysSkip() {
  struct stat localFile {};
  if (lstat(local.path().c_str(), &localFile) != 0 || !S_ISREG(localFile.st_mode)) return false;
  if (original.scheme != "ftp") {
    ifModifiedSince = localFile.st_mtime;
    localCopySize = localFile.st_size;
    return false;
  }
  const auto facts = driver.remoteFileFacts(originalUrl, original, credentialsFor(original),
                                            hints.referer.empty() ? options.referer : hints.referer);
  if (!facts) return false;
  const bool isFtp = original.scheme == "ftp";
  if (!isFtp && facts->status / 100 != 2) return false;
  if (facts->time < 0) {
    reporter.report(Kind::NoLastModified);
    return false;
  }
  const std::string name = local.path().string();
  if (facts->time <= localFile.st_mtime) {
    if (facts->size < 0 || facts->size == localFile.st_size) {
      reporter.report(isFtp ? Kind::FtpNotNewer : Kind::NotNewer, name);
      return true;
    }
    reporter.report(isFtp ? Kind::FtpSizesDiffer : Kind::SizesDiffer, std::to_string(localFile.st_size) + ") --");
    return false;
  }
  reporter.report(isFtp ? Kind::FtpNewer : Kind::RemoteNewer, isFtp ? name : std::string());
  return false;
}

RetrievalResult Retriever::State::run(const std::string& url) {
  RetrievalResult result;
  resetForUrl();
  originalUrl = encodedUrl(url);
  const auto parts = parseUrl(url);
  if (!fetchable(parts)) {
    reportNote(reporter, "Error", "not a URL this worker can fetch: " + maskedUrl(url));
    result.status = ExitStatus::Generic;
    return result;
  }
  original = *parts;
  if (task.isSegment() && !task.firstSegment && (task.rangeFirst < 1 || task.rangeLast < task.rangeFirst)) {
    reportNote(reporter, "Error",
               "no such byte range: " + std::to_string(task.rangeFirst) + "-" + std::to_string(task.rangeLast));
    result.status = ExitStatus::Generic;
    return result;
  }
  spider = options.spider || hints.headOnly;
  redirectedTo.clear();
  const bool writesFile = !task.isProbe() && !spider;
  if (writesFile) {
    const LocalTarget::Prepared prepared = local.prepare(original, hints.target, hints.listing);
    if (prepared == LocalTarget::Prepared::Failed) {
      result.status = ExitStatus::FileIo;
      return result;
    }
    if (prepared == LocalTarget::Prepared::AlreadyThere) {
      result.status = ExitStatus::Success;
      result.alreadyThere = true;
      result.savedFile = local.path();
      return result;
    }
  }
  reporter.report(Kind::StartedAt, clockText());
  reporter.report(Kind::StartedUrl, maskedUrl(url));
  if (original.scheme != "ftp" && options.globbing && original.path.find_first_of("*?[") != std::string::npos)
    reporter.report(Kind::HttpWildcards);
  if (writesFile && options.timestamping && !hints.listing && timestampSaysSkip()) {
    result.status = ExitStatus::Success;
    result.alreadyThere = true;
    result.savedFile = local.path();
    return result;
  }
  noBody = spider || (task.isProbe() && original.scheme == "ftp");

  for (int attempt = 1;; ++attempt) {
    if (task.isProbe()) {
      rangeStart = 0;
      rangeEnd = original.scheme == "ftp" ? -1 : 0;
    } else if (task.isSegment()) {
      takeCut();
      if (wholeAfterCut()) break;  // the moved end is where the block got to
      rangeStart = task.segmentFirst() + local.bytes();
      rangeEnd = segmentLast > 0 ? segmentLast - 1 : -1;
    } else {
      rangeStart = local.bytes();
      rangeEnd = -1;
    }
    if (attempt > 1 && original.scheme == "ftp")
      reportFtpRetryStart(reporter, clockText(), maskedUrl(url), local.writing() ? local.path().string() : "");
    const Attempt outcome = attemptOnce();
    if (outcome == Attempt::Done) break;
    if (std::exchange(restartedFromZero, false)) {
      --attempt;  // the same try again, now without REST (the file is empty)
      continue;
    }
    if (outcome == Attempt::Stopped) {
      local.abandon();
      result.stopped = true;
      return result;
    }
    if (outcome == Attempt::Fatal || !triesLeft(options, attempt)) {
      if (outcome == Attempt::Retry) reporter.report(Kind::GivingUp);
      local.abandon();
      result.noRanges = probeNoRanges;
      result.answered = probeNoRanges;
      result.status = failure;
      result.bytes = sessionBytes;
      return result;
    }
    reporter.report(Kind::Retrying);
    if (!stop.sleepFor(retryPause(options, attempt))) {
      local.abandon();
      result.stopped = true;
      return result;
    }
  }
  result.bytes = sessionBytes;
  if (task.isProbe()) {
    result.answered = probeFinished;
    result.rangesServed = probeRangesServed && knownTotal > 0;
    result.status = result.rangesServed ? ExitStatus::Success : ExitStatus::ServerError;
    // The version goes before the length, whose report starts the segments.
    if (result.rangesServed && !probeValidator.empty()) reporter.report(Kind::ProbeValidator, probeValidator);
    if (result.rangesServed) reporter.report(Kind::TotalLength, std::to_string(knownTotal));
    return result;
  }
  if (!redirectedTo.empty()) {
    local.abandon();
    result.status = ExitStatus::Success;
    result.redirectedTo = redirectedTo;
    return result;
  }
  if (localCopyKept) {
    local.abandon();
    result.status = ExitStatus::Success;
    result.alreadyThere = true;
    result.savedFile = local.path();
    return result;
  }
  if (spider || alreadyComplete || noContent) {
    local.abandon();
    result.status = ExitStatus::Success;
    if (spider && !exchange.ftp) reportSpiderStatus(reporter, exchange.head.status(), exchange.head.reason());
    if (spider) result.contentType = exchange.head.contentType;
    return result;
  }
  if (local.repeatsKeptBytes()) {
    // -c, and a whole file of unknown length came that is as long as the file here.
    local.abandon();
    reporter.report(Kind::AlreadyComplete);
    result.status = ExitStatus::Success;
    return result;
  }
  const bool saved = finishSuccess();
  result.status = saved ? ExitStatus::Success : failure;
  result.fileComplete = saved && local.opened() && !task.isSegment();
  result.savedFile = local.path();
  if (saved) {
    result.origin = fileOrigin();
    result.downloadedUrl = maskedUrl(url);
  }
  result.contentType = exchange.head.contentType;
  if (requestUrl != originalUrl) result.finalUrl = requestUrl;
  return result;
}

Retriever::Retriever(const WorkerOptions& options, const TaskSettings& task, Reporter& reporter, StopSignal& stop)
    : m_state(std::make_unique<State>(options, task, reporter, stop)) {
  // Entered before the first request, so a crawl's link to one of these servers gets the
  // credentials whichever URL comes first.
  for (const std::string& url : options.urls) m_state->name(url);
}

Retriever::~Retriever() { m_state->local.abandon(); }

// Marks the URL as given by the user, which entitles its server to the credentials. Links found in
// pages must go through the overload with hints, which does not do so.
RetrievalResult Retriever::retrieve(const std::string& url) {
  m_state->name(url);
  return retrieve(url, RetrieveHints{});
}

void Retriever::nameUserUrls(const std::vector<std::string>& urls) {
  for (const std::string& url : urls) m_state->name(url);
}

RetrievalResult Retriever::retrieve(const std::string& url, const RetrieveHints& hints) {
  // Stored before run(), which reads them throughout; they replace the hints of the previous URL
  // entirely.
  m_state->hints = hints;
  // Without a usable libcurl handle nothing is attempted and a default result goes back.
  if (!m_state->driver.ready()) return {};
  return m_state->run(url);
}

}  // namespace pullvex::worker
