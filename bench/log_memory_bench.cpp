// SPDX-License-Identifier: GPL-3.0-or-later
// The memory a hostile server costs through one download's log: a crawl of 11,002 files
// whose every answer carries a 64 KiB status reason, each reported as the worker sends
// it (the "ERROR 503" head and the reason). Prints the resident set before and after
// and the size of the entry's log; without bounds the log alone would grow by about
// 700 MB.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "core/error_reporter.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/report_processing.h"
#include "platform/worker_messages.h"
#include "support/silent_views.h"

namespace {

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class NoErrors final : public pullvex::ErrorReporter {
 public:
  void showErrorWindow(std::string_view) override {}
};

}  // namespace

int main() {
  using namespace pullvex;
  MessageTable messages;
  DownloadList list;
  ProgramSettings settings;
  ProfileNameTable profiles;
  test::SilentViews views;
  NoErrors errors;
  SteadyEngineClock clock;
  Engine engine{list, messages, settings, profiles, views, views, views, errors, clock};

  auto entry = std::make_unique<DownloadEntry>();
  entry->downloadId = 1;
  entry->running = 1;
  entry->state = stateWorking;
  const RowId row = list.insertRow(std::move(entry));
  list.setActiveRow(row);  // the log is on screen as well

  constexpr int kFiles = 11002;
  const std::string reason(64 * 1024 - 64, 'R');
  const long before = residentKiB();
  long peak = before;
  for (int file = 0; file < kFiles; ++file) {
    processWorkerReport(engine, WorkerReport{281, 0, 1, "ERROR 503"});
    processWorkerReport(engine, WorkerReport{282, 0, 1, reason});
    if (file % 1000 == 0) peak = std::max(peak, residentKiB());
  }
  const long after = residentKiB();
  peak = std::max(peak, after);
  const DownloadEntry& done = *list.entry(row);
  std::printf("log_memory: %d files with %zu-byte reasons: RSS %ld KiB before, %ld KiB after, peak %ld KiB; "
              "log %zu bytes, %lld lines dropped\n",
              kFiles, reason.size(), before, after, peak, done.logText.size(),
              static_cast<long long>(done.logLinesDropped));
  return 0;
}
