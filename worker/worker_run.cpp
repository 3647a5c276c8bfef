// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/worker_run.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include <curl/curl.h>

#include "platform/message_port.h"
#include "platform/worker_messages.h"
#include "worker/crawl_session.h"
#include "worker/ftp_index.h"
#include "worker/live_rate.h"
#include "worker/reporter.h"
#include "worker/progress_meter.h"
#include "worker/report_events.h"
#include "worker/retrieval.h"
#include "worker/segment_cut.h"
#include "worker/url_text.h"

namespace pullvex::worker {

using namespace std::chrono_literals;

namespace {

struct Session {
  TaskSettings task;
  std::unique_ptr<Reporter> reporter;
};

// Pullvex's reply is ours from here on: the handshake's copy of the proxy text is all
// there is.
Session openSession(WorkerStart& start, StopSignal& stop, bool quiet) {
  Session session;
  if (!start.answer || !start.reports) {
    session.reporter = std::make_unique<StderrReporter>(stop, quiet);
    return session;
  }
  const WorkerInitMessage& answer = *start.answer;
  session.task.mode = answer.mode;
  session.task.rangeFirst = answer.rangeFirst;
  session.task.rangeLast = answer.rangeLast;
  session.task.segmentIndex = answer.segmentIndex;
  session.task.proxyText = answer.proxyText;
  session.reporter =
    std::make_unique<PortReporter>(std::move(*start.reports), answer.downloadId, answer.segmentIndex, stop);
  return session;
}

bool looksLikeUpdateCheck(const WorkerOptions& options) {
  const bool onlyProgress = options.optionCount == 0 || (options.optionCount == 1 && !options.progress.empty());
  if (!onlyProgress || options.urls.size() != 1) return false;
  const auto parts = parseUrl(options.urls.front());
  return parts && parts->path.ends_with("/Update.dat");
}

// The URLs of the command line and of -i. A line that is no URL and has no base to
// resolve it against is said and counted in `unusable`.
std::vector<std::string> collectUrls(const WorkerOptions& options, Reporter& reporter, bool& readFailed,
                                     int& unusable) {
  std::vector<std::string> urls;
  for (const std::string& url : options.urls) urls.push_back(withAsciiHost(url));
  if (options.inputFile.empty()) return urls;
  std::ifstream in(options.inputFile);
  if (!in) {
    reportNote(reporter, "Error", "cannot read the URL file " + options.inputFile);
    readFailed = true;
    return urls;
  }
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.erase(0, 1);
    if (line.empty() || line.front() == '#') continue;
    if (!parseUrl(line)) {
      const std::string resolved = options.baseUrl.empty() ? std::string() : resolveUrl(options.baseUrl, line);
      if (resolved.empty()) {
        reportIncompleteLink(reporter, line);
        ++unusable;
        continue;
      }
      line = resolved;
    }
    urls.push_back(withAsciiHost(line));
  }
  return urls;
}

// --post-file and --body-file: the bytes are read once, before the first request.
bool readBodyFile(WorkerOptions& options, Reporter& reporter) {
  if (options.bodyFile.empty()) return true;
  std::ifstream in(options.bodyFile, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    reportNote(reporter, "Error", "cannot read the body file " + options.bodyFile);
    return false;
  }
  options.bodyData = std::move(bytes);
  return true;
}

// A plain GET: the same bytes however often, or in whatever pieces, they are asked for.
bool asksForTheFileAlone(const WorkerOptions& options) {
  return (options.method.empty() || options.method == "GET") && !options.bodyData;
}

void pauseBetween(const WorkerOptions& options, StopSignal& stop) {
  if (options.waitSeconds <= 0) return;
  double seconds = options.waitSeconds;
  if (options.randomWait) seconds *= 0.5 + static_cast<double>(std::rand() % 1000) / 1000.0;
  (void)stop.sleepFor(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
}

// What the probe found: ranges (902, the segments take over), or an answer without
// them (901), after which this worker fetches the file itself as a plain download.
// Empty when that is to follow; else the exit status.
std::optional<int> finishProbe(Reporter& reporter, const RetrievalResult& result) {
  if (result.stopped) return static_cast<int>(ExitStatus::Generic);
  if (result.rangesServed) {
    // After its length the probe sends nothing but 902: Pullvex now routes this
    // download's reports to the segments it planned.
    reporter.report(Kind::ProbeDone);
    return 0;
  }
  // 901 says the server cannot send ranges: only an answer without them shows that. A
  // server out of reach or a URL it refused is an ordinary failure, its reason logged.
  if (result.answered) {
    reporter.report(Kind::NoRanges);
    return std::nullopt;
  }
  reporter.report(Kind::Failed);
  return static_cast<int>(result.status == ExitStatus::Success ? ExitStatus::ServerError : result.status);
}

// A probe that Pullvex asked (rangeFirst 1) to keep its answer as segment 0's block,
// where it can: over HTTP, into the target Pullvex named.
bool keepsBlockZero(const TaskSettings& task, const WorkerOptions& options, const std::string& url) {
  if (task.mode != kModeProbe || task.rangeFirst != 1) return false;
  if (options.outputDocument.empty() || options.outputDocument == "-") return false;
  const auto parts = parseUrl(url);
  return parts && (parts->scheme == "http" || parts->scheme == "https");
}

// The end of segment 0 fetched by the probe's worker: as a segment worker ends.
int endFirstSegment(Reporter& reporter, const RetrievalResult& result) {
  if (result.stopped) return static_cast<int>(ExitStatus::Generic);
  if (result.status != ExitStatus::Success) {
    reporter.report(Kind::Failed);
    return static_cast<int>(result.status);
  }
  reportFileCount(reporter, FileOrigin::Plain, 1);
  reporter.report(Kind::Succeeded);
  return 0;
}

// An FTP directory URL saves its listing; the file is made the HTML index its name
// (index.html) promises.
void indexDirectoryListing(const std::string& url, const RetrievalResult& result, const WorkerOptions& options,
                           Reporter& reporter) {
  const auto parts = parseUrl(url);
  if (!parts || parts->scheme != "ftp" || !parts->path.ends_with("/") || !options.outputDocument.empty() ||
      result.savedFile.empty() || result.alreadyThere)
    return;
  const std::string directory = maskedUrl(url);
  const WrittenIndex index = writeHtmlIndex(result.savedFile, directory.substr(0, directory.find_first_of("?#")));
  if (index.written)
    reportHtmlIndex(reporter, result.savedFile.string(), index.form == IndexForm::RawText);
  else
    reportFtpNote(reporter, "Warning", "the listing stays as it came (" + index.error + ")");
}

// Each URL in turn, then the last report: 999 when all of them succeeded (and no line
// of the URL file was unusable). Stopped: no report at all.
int retrieveAll(Retriever& retriever, const std::vector<std::string>& urls, int unusable, const WorkerOptions& options,
                Reporter& reporter, StopSignal& stop) {
  int exitStatus = unusable > 0 ? static_cast<int>(ExitStatus::BadOptions) : 0;
  std::int64_t total = 0;
  int files = 0;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (options.quota > 0 && total >= options.quota && urls.size() > 1) {
      reporter.report(Kind::QuotaExceeded, std::to_string(options.quota));
      break;
    }
    if (i > 0) {
      pauseBetween(options, stop);
      reportNextUrl(reporter);
    }
    if (stop.requested()) return static_cast<int>(ExitStatus::Generic);
    const RetrievalResult result = retriever.retrieve(urls[i]);
    if (result.stopped || stop.requested()) return static_cast<int>(ExitStatus::Generic);
    total += result.bytes;
    if (result.status == ExitStatus::Success) {
      // A file that -nc or -N kept was not downloaded, so it does not count.
      if (!result.alreadyThere) ++files;
      indexDirectoryListing(urls[i], result, options, reporter);
      if (result.fileComplete) reporter.report(Kind::FileComplete);
      if (!result.downloadedUrl.empty()) reportUrlDownloaded(reporter, result.origin, result.downloadedUrl);
    } else {
      exitStatus = static_cast<int>(result.status);
    }
  }
  if (urls.size() > 1) {
    reporter.report(Kind::RunFinishedAt, clockText());
    reporter.report(Kind::RunTotalBytes, std::to_string(total));
    reporter.report(Kind::RunFileCount, std::to_string(files));
  } else if (files == 1) {
    reportFileCount(reporter, urls.front().rfind("ftp://", 0) == 0 ? FileOrigin::Ftp : FileOrigin::Plain, files);
  }
  reporter.report(exitStatus == 0 ? Kind::Succeeded : Kind::Failed);
  return exitStatus;
}

}  // namespace

int runWorker(WorkerStart start) {
  installStopHandlers();
  installSegmentCutHandler();
  installLiveRateHandler();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  StopSignal stop;
  ParseResult parsed = parseWorkerOptions(start.args);
  const bool quiet = parsed.options && parsed.options->quiet;
  Session session = openSession(start, stop, quiet);
  Reporter& reporter = *session.reporter;
  if (!parsed.options) {
    reportNote(reporter, "wget", parsed.error);
    reporter.report(Kind::Failed);
    return static_cast<int>(parsed.conflict ? ExitStatus::Generic : ExitStatus::BadOptions);
  }
  if (!readBodyFile(*parsed.options, reporter)) {
    reporter.report(Kind::Failed);
    return static_cast<int>(ExitStatus::FileIo);
  }
  const WorkerOptions& options = *parsed.options;
  session.task.updateCheck = looksLikeUpdateCheck(options);
  if (options.useProxy && !session.task.proxyText.empty() && !reportUnusableProxy(reporter, session.task.proxyText)) {
    reporter.report(Kind::Failed);
    return static_cast<int>(ExitStatus::BadOptions);
  }
  if (options.cookies) reportCookieFileProblems(reporter, options.loadCookies, options.saveCookies);
  bool readFailed = false;
  int unusable = 0;
  // An HTML input file (-F -i) gives its links, read by the crawl, not its lines.
  const bool htmlInput = options.forceHtml && !options.inputFile.empty();
  const std::vector<std::string> urls = htmlInput ? options.urls : collectUrls(options, reporter, readFailed, unusable);
  const bool wholeFiles = session.task.mode != kModeProbe && session.task.mode != kModeSegment;
  if (wholeFiles && !readFailed && wantsCrawl(options, urls)) {
    const int status = runCrawlSession(options, session.task, urls, reporter, stop);
    curl_global_cleanup();
    return status;
  }
  if (urls.empty()) {
    if (!readFailed) reportNote(reporter, "wget", "no URL given");
    reporter.report(Kind::Failed);
    return static_cast<int>(readFailed ? ExitStatus::FileIo : ExitStatus::BadOptions);
  }

  std::optional<int> exitStatus;
  if (!asksForTheFileAlone(options) && session.task.mode == kModeSegment) {
    reportNote(reporter, "Error", "a request with a body or a method other than GET is never fetched in segments");
    reporter.report(Kind::Failed);
    return static_cast<int>(ExitStatus::BadOptions);
  }
  if (!asksForTheFileAlone(options) && session.task.mode == kModeProbe) {
    // Its answer may differ from one request to the next: fetched whole, once.
    reporter.report(Kind::NoRanges);
    session.task.mode = kModePlain;
  }
  if (keepsBlockZero(session.task, options, urls.front())) {
    // The probe's request is segment 0's: bytes 0 to the end, until Pullvex moves it.
    session.task.mode = kModeSegment;
    session.task.rangeLast = 0;
    session.task.segmentIndex = 0;
    session.task.firstSegment = true;
    Retriever retriever(options, session.task, reporter, stop);
    const RetrievalResult result = retriever.retrieve(urls.front());
    if (result.noRanges) {
      reporter.report(Kind::NoRanges);
      session.task = TaskSettings{.proxyText = session.task.proxyText};
    } else {
      exitStatus = endFirstSegment(reporter, result);
    }
  } else if (session.task.mode == kModeProbe) {
    Retriever retriever(options, session.task, reporter, stop);
    exitStatus = finishProbe(reporter, retriever.retrieve(urls.front()));
    // No ranges: the same download goes on as a plain one, the whole file in one piece.
    if (!exitStatus) session.task.mode = kModePlain;
  }
  if (!exitStatus) {
    Retriever retriever(options, session.task, reporter, stop);
    exitStatus = retrieveAll(retriever, urls, unusable, options, reporter, stop);
  }
  curl_global_cleanup();
  return *exitStatus;
}

}  // namespace pullvex::worker
