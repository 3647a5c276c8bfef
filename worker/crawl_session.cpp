// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/crawl_session.h"

#include <cctype>
#include <cstdlib>
#include <set>

#include <malloc.h>

#include "worker/progress_meter.h"
#include "worker/report_events.h"
#include "worker/recursive/crawl_run.h"
#include "worker/recursive/crawl_url.h"
#include "worker/recursive/ftp_listing.h"
#include "worker/recursive/html_links.h"

namespace pullvex::worker {

namespace {

namespace rc = pullvex::recursive;

// Runs a whole crawl for one download task and reports its outcome. wantsCrawl tells whether the
// options or URLs call for a crawl; runCrawlSession then adjusts a copy of the options, turns it
// into CrawlSettings, collects the start URLs and calls runCrawl. The crawl code reaches the
// worker through two adapters: ReporterBridge passes its messages on, and RetrieverFetcher turns
// each fetch into a Retriever call. The fetcher must be given the start URLs before the crawl
// begins, and one StopSignal is shared by the session, the retriever and the fetcher.
class ReporterBridge final : public rc::CrawlReporter {
 public:
  explicit ReporterBridge(Reporter& reporter) : m_reporter(reporter) {}
  void report(rc::CrawlReport kind, std::string_view text) override { m_reporter.report(kind, text); }

 private:
  Reporter& m_reporter;
};

class RetrieverFetcher final : public rc::CrawlFetcher {
 public:
  RetrieverFetcher(Retriever& retriever, const WorkerOptions& options, Reporter& reporter, StopSignal& stop)
      : m_retriever(retriever), m_options(options), m_reporter(reporter), m_stop(stop) {}

  // Waits if asked to, retrieves one URL and translates the result. The checks go from stop to
  // failure, redirect, head-only and finally a file, and the first that applies decides the
  // status.
  rc::FetchOutcome fetch(const rc::FetchRequest& request) override {
    rc::FetchOutcome outcome;
    if (!m_first) pause();
    m_first = false;
    // Checked after the pause, so a stop during the wait ends the fetch before any request is
    // sent.
    if (m_stop.requested()) {
      outcome.status = rc::FetchOutcome::Status::Stopped;
      return outcome;
    }
    RetrieveHints hints;
    hints.referer = request.referer;
    hints.target = request.file;
    hints.listing = request.listing;
    hints.partOfCrawl = true;
    hints.headOnly = request.headOnly;
    hints.stopAtRedirect = !request.followRedirects;
    const RetrievalResult result = m_retriever.retrieve(request.url, hints);
    // A stop is tested before the status, so an interrupted retrieval is not recorded as the last
    // failure.
    if (result.stopped || m_stop.requested()) {
      outcome.status = rc::FetchOutcome::Status::Stopped;
      return outcome;
    }
    if (result.status != ExitStatus::Success) {
      // The outcome keeps its initial status here; the reason is remembered for the exit status of
      // the whole run.
      m_lastFailure = result.status;
      return outcome;
    }
    outcome.contentType = result.contentType;
    if (!result.redirectedTo.empty()) {
      outcome.status = rc::FetchOutcome::Status::Redirected;
      outcome.finalUrl = result.redirectedTo;
      return outcome;
    }
    if (request.headOnly) {
      outcome.status = rc::FetchOutcome::Status::Checked;
      return outcome;
    }
    outcome.status = result.alreadyThere ? rc::FetchOutcome::Status::AlreadyThere : rc::FetchOutcome::Status::Saved;
    outcome.savedFile = result.savedFile;
    outcome.contentType = result.contentType;
    outcome.finalUrl = result.finalUrl;
    outcome.bytes = result.bytes;
    // The file note holds the download's URL: only a start URL's file is that download.
    if (result.fileComplete && isStart(request.url)) m_reporter.report(Kind::FileComplete);
    if (!result.downloadedUrl.empty()) reportUrlDownloaded(m_reporter, result.origin, result.downloadedUrl);
    return outcome;
  }

  [[nodiscard]] ExitStatus lastFailure() const { return m_lastFailure; }

  void setStarts(const std::vector<std::string>& starts) {
    for (const std::string& url : starts)
      if (const auto parsed = rc::parseCrawlUrl(url)) m_starts.insert(parsed->text);
  }

 private:
  void pause() {
    if (m_options.waitSeconds <= 0) return;
    double seconds = m_options.waitSeconds;
    // The factor runs from 0.5 to 1.499. With a wait of 10 seconds and a remainder of 250 it is
    // 0.75, giving 7.5 seconds, or 7500 ms.
    if (m_options.randomWait) seconds *= 0.5 + static_cast<double>(std::rand() % 1000) / 1000.0;
    (void)m_stop.sleepFor(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
  }

  Retriever& m_retriever;
  const WorkerOptions& m_options;
  Reporter& m_reporter;
  StopSignal& m_stop;
  [[nodiscard]] bool isStart(const std::string& url) const { return m_starts.count(url) != 0; }

  bool m_first = true;
  // The value lastFailure gives if no retrieval has failed.
  ExitStatus m_lastFailure = ExitStatus::Generic;
  std::set<std::string> m_starts;
};

// The product name robots.txt records are matched against: the first word of the agent.
std::string agentToken(const WorkerOptions& options) {
  if (!options.userAgent || options.userAgent->empty()) return "wget";
  std::string token;
  for (char c : *options.userAgent) {
    // "Example-Bot/2.1 (test)" gives "example-bot". An agent that begins with one of these
    // characters gives an empty token and falls back to "wget".
    if (c == '/' || c == ' ' || c == '(') break;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    token += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return token.empty() ? "wget" : token;
}

bool crawls(const WorkerOptions& options) { return options.recursive || options.mirror; }

// Expects options already adjusted by runCrawlSession, since the spider's deleteAfter and the
// mirror's time-stamps are taken from them.
rc::CrawlSettings settingsFrom(const WorkerOptions& options) {
  rc::CrawlSettings settings;
  settings.rules.accept = rc::commaList(options.accept);
  settings.rules.reject = rc::commaList(options.reject);
  settings.rules.domains = rc::commaList(options.domains);
  settings.rules.excludeDomains = rc::commaList(options.excludeDomains);
  settings.rules.includeDirectories = rc::commaList(options.includeDirectories);
  settings.rules.excludeDirectories = rc::commaList(options.excludeDirectories);
  settings.rules.spanHosts = options.spanHosts;
  settings.rules.relativeOnly = options.relativeOnly;
  settings.rules.noParent = options.noParent;
  settings.rules.followFtp = options.followFtp;
  settings.rules.httpsOnly = options.httpsOnly;
  settings.extract.followTags = rc::tagList(options.followTags);
  settings.extract.ignoreTags = rc::tagList(options.ignoreTags);
  // A mirror ignores the level. A recursive run with level 5 goes 5 deep, and with level 0 or less
  // has no limit. Page requisites or a glob alone do not follow links, so their depth is 0.
  if (options.mirror)
    settings.limits.maxDepth = rc::kUnlimitedDepth;
  else if (options.recursive)
    settings.limits.maxDepth = options.level <= 0 ? rc::kUnlimitedDepth : options.level;
  else
    settings.limits.maxDepth = 0;
  settings.limits.pageRequisites = options.pageRequisites;
  settings.limits.quota = options.quota;
  settings.layout.saveDirectory = options.directoryPrefix.empty() ? "." : options.directoryPrefix;
  settings.layout.hierarchy = crawls(options) || options.pageRequisites;
  settings.layout.noDirectories = options.noDirectories;
  settings.layout.forceDirectories = options.forceDirectories;
  settings.layout.noHostDirectories = options.noHostDirectories;
  settings.layout.cutDirs = options.cutDirs;
  settings.layout.htmlExtension = options.htmlExtension;
  settings.convertLinks = options.convertLinks;
  settings.backupConverted = options.backupConverted;
  settings.deleteAfter = options.deleteAfter;
  settings.keepListings = options.noRemoveListing || options.mirror;
  settings.retrSymlinks = options.retrSymlinks;
  settings.globbing = options.globbing;
  settings.timestamping = options.timestamping || options.mirror;
  // Without a directory tree, files of the same name from different places meet in one directory.
  // They are numbered unless time-stamping or noClobber is on, as both depend on finding the
  // existing file under its own name.
  settings.numberSharedNames =
    (options.noDirectories || !settings.layout.hierarchy) && !settings.timestamping && !options.noClobber;
  settings.robots = (crawls(options) || options.pageRequisites) && options.robots;
  settings.agentToken = agentToken(options);
  // One page is parsed while the next file is fetched; more threads only contend.
  settings.parserThreads = 1;
  return settings;
}

}  // namespace

bool wantsCrawl(const WorkerOptions& options, const std::vector<std::string>& urls) {
  if (crawls(options) || options.pageRequisites || (options.forceHtml && !options.inputFile.empty())) return true;
  if (!options.globbing) return false;
  for (const std::string& url : urls) {
    const auto slash = url.rfind('/');
    if (url.rfind("ftp://", 0) == 0 && slash != std::string::npos && rc::isGlobPattern(url.substr(slash + 1)))
      return true;
  }
  return false;
}

int runCrawlSession(const WorkerOptions& given, const TaskSettings& task, const std::vector<std::string>& urls,
                    Reporter& reporter, StopSignal& stop) {
  // Tested before anything else, so a tokenizer that cannot work fails the run before any download
  // starts.
  if (const std::string problem = rc::htmlTokenizerProblem(); !problem.empty()) {
    reportNote(reporter, "wget", problem);
    reporter.report(Kind::Failed);
    return static_cast<int>(ExitStatus::Generic);
  }
  // Every file takes and returns a large write buffer; with the parser's thread running,
  // trimming the heap after each one costs a TLB flush on every core in use.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // Blocks below 8 MiB come from the heap, not from mappings of their own, which would go back to
  // the system on every free.
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  WorkerOptions options = given;
  // A mirror keeps time-stamps.
  if (options.mirror) options.timestamping = true;
  // A spider that crawls checks each URL with HEAD and reads only the pages, for their
  // links: it keeps nothing.
  const bool spiderCrawl = options.spider && crawls(options);
  if (spiderCrawl) {
    // Cleared so that the retriever really reads the pages; settings.spider tells the crawl to
    // check the other URLs only.
    options.spider = false;
    options.deleteAfter = true;
  }
  rc::CrawlSettings settings = settingsFrom(options);
  settings.spider = spiderCrawl;
  ReporterBridge bridge(reporter);
  std::vector<std::string> starts = urls;
  if (options.forceHtml && !options.inputFile.empty()) {
    // Links found in the input file join the URLs given directly. This needs settings.extract, so
    // the settings are made first.
    const auto links = rc::linksOfInputFile(options.inputFile, options.baseUrl, settings.extract, bridge);
    starts.insert(starts.end(), links.begin(), links.end());
  }
  if (starts.empty()) {
    reporter.report(Kind::Failed);
    return static_cast<int>(ExitStatus::Generic);
  }
  Retriever retriever(options, task, reporter, stop);
  retriever.nameUserUrls(starts);
  RetrieverFetcher fetcher(retriever, options, reporter, stop);
  fetcher.setStarts(starts);
  const rc::CrawlTotals totals = rc::runCrawl(starts, settings, fetcher, bridge);
  // A stopped run reports neither totals nor Succeeded or Failed.
  if (totals.stopped || stop.requested()) return static_cast<int>(ExitStatus::Generic);
  reporter.report(Kind::RunFinishedAt, clockText());
  reporter.report(Kind::RunTotalBytes, std::to_string(totals.bytes));
  // The first start URL alone decides how the files are counted, even in a mixed list.
  const bool ftpStart = starts.front().rfind("ftp://", 0) == 0;
  reportFileCount(reporter, ftpStart ? FileOrigin::CrawlFtp : FileOrigin::CrawlPage, totals.files);
  // Broken links do not fail a run that saved files, but they are said, and a run by
  // hand ends with the status of the last failure, as command-line downloaders do.
  if (totals.failures > 0)
    reportCrawlNote(reporter, "Warning", std::to_string(totals.failures) + " of the URLs could not be retrieved");
  // With 10 files and 2 failures the run reports Succeeded, yet returns the status of the last
  // failure; with no files and 2 failures it reports Failed.
  const bool failed = totals.files == 0 && totals.failures > 0;
  reporter.report(failed ? Kind::Failed : Kind::Succeeded);
  return totals.failures > 0 ? static_cast<int>(fetcher.lastFailure()) : 0;
}

}  // namespace pullvex::worker
