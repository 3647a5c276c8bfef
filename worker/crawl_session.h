// SPDX-License-Identifier: GPL-3.0-or-later
// A recursive run on the worker's own retrieval: the options of the command line turned
// into the crawl's settings, each accepted URL fetched by the Retriever, the crawl's
// reports passed on, and the totals of the run reported at its end.
#pragma once

#include <string>
#include <vector>

#include "worker_shared/option_parser.h"
#include "worker/reporter.h"
#include "worker/retrieval.h"
#include "worker/stop_signal.h"

namespace pullvex::worker {

// Whether the options ask for a crawl rather than the URLs as given: recursion, page
// requisites, an HTML input file, or an FTP URL with wildcards while globbing is on.
[[nodiscard]] bool wantsCrawl(const WorkerOptions& options, const std::vector<std::string>& urls);

// Runs the crawl from `urls` and returns the exit status; the last report (999 or 998)
// is sent here.
[[nodiscard]] int runCrawlSession(const WorkerOptions& options, const TaskSettings& task,
                                  const std::vector<std::string>& urls, Reporter& reporter, StopSignal& stop);

}  // namespace pullvex::worker
