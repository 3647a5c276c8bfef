// SPDX-License-Identifier: GPL-3.0-or-later
// Fetching one URL on libcurl: redirections, retries, resume and segments with their
// integrity rules, the local file, and the reports of every step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "worker/exit_status.h"
#include "worker_shared/option_parser.h"
#include "worker/report_events.h"
#include "worker/reporter.h"
#include "worker/stop_signal.h"
#include "worker/task_settings.h"

namespace pullvex::worker {

// What a crawl adds to one URL.
struct RetrieveHints {
  std::string referer;           // the page the link was found on
  std::filesystem::path target;  // where to save; empty: the name the URL gives
  bool listing = false;          // an FTP listing: fetched afresh, never kept back by -nc or -N
  bool partOfCrawl = false;      // one file of a recursive run: its end has the run's kinds
  bool headOnly = false;         // only whether it is there and its type, as --spider asks
  // A redirection ends the retrieval with nothing saved: the crawl fetches the target as
  // a URL of its own, under its own name and rules.
  bool stopAtRedirect = false;
};

struct RetrievalResult {
  ExitStatus status = ExitStatus::Generic;
  std::int64_t bytes = 0;  // body bytes received in this run
  bool stopped = false;
  // A local file was saved (reported with kind 78) and is now complete.
  bool fileComplete = false;
  // Only for the probe: ranges served (902) or not (901).
  bool rangesServed = false;
  // Only for the probe: the server answered the request for the first byte (with or
  // without a range). False when it could not be reached or refused the URL.
  bool answered = false;
  // Only for a probe that keeps block 0: the server answered without a range.
  bool noRanges = false;
  // For a crawl: the local file (also when it was already there), the type the server
  // gave, the URL after redirections when it differs, and whether -nc or -N kept the file.
  std::filesystem::path savedFile;
  std::string contentType;
  std::string finalUrl;
  bool alreadyThere = false;
  // A file saved in this run: its URL (masked) for the URL column's " downloaded".
  std::string downloadedUrl;
  FileOrigin origin = FileOrigin::Plain;
  std::string redirectedTo;  // with stopAtRedirect: the Location, resolved
};

class Retriever {
 public:
  Retriever(const WorkerOptions& options, const TaskSettings& task, Reporter& reporter, StopSignal& stop);
  ~Retriever();
  Retriever(const Retriever&) = delete;
  Retriever& operator=(const Retriever&) = delete;

  // A URL the user gave (its server may have the user's credentials).
  [[nodiscard]] RetrievalResult retrieve(const std::string& url);
  // A URL a crawl found: the credentials go only to the servers the user named.
  [[nodiscard]] RetrievalResult retrieve(const std::string& url, const RetrieveHints& hints);
  // The user gave these URLs (a crawl's starts, from the command line or the -i file):
  // their servers get the user's credentials when the crawl fetches from them.
  void nameUserUrls(const std::vector<std::string>& urls);

  struct State;

 private:
  std::unique_ptr<State> m_state;
};

// Writes "a: b" as one log line (kinds 281, 282).
void reportNote(Reporter& reporter, const std::string& head, const std::string& text);

}  // namespace pullvex::worker
