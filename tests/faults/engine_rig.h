// SPDX-License-Identifier: GPL-3.0-or-later
// The engine as the program wires it, without windows: a real download list, the real
// launcher with the real worker (<build>/worker/wget), the real report port, and views
// that only keep what they were told. The fault tests and the download bench drive it
// with pump(), which does the event loop's share of the work.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/download_list.h"
#include "core/error_reporter.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/engine_views.h"
#include "engine/report_port.h"
#include "engine/worker_launcher.h"
#include "profiles/download_profile.h"
#include "support/silent_views.h"

namespace pullvex::faults {

// The silent windows, keeping the texts of the error windows.
class QuietViews final : public test::SilentViews, public ErrorReporter {
 public:
  void showErrorWindow(std::string_view text) override { errors.emplace_back(text); }

  std::vector<std::string> errors;
};

// A profile for the rig: segmented with count segments (0: a plain download), tries
// as the worker's -t, no wait between tries, continuing a partial file (-c).
[[nodiscard]] DownloadProfile rigProfile(int segments, int tries);

class EngineRig {
 public:
  // Uses the ENV:, ENVARC: and runtime directories of the environment (the caller
  // points them into a temp dir first). workerPath empty: <build>/worker/wget.
  // The real worker's segments are forked by its warm worker, or by warmWorkerPath's.
  explicit EngineRig(std::filesystem::path workerPath = {}, std::filesystem::path warmWorkerPath = {});
  ~EngineRig();  // stops every worker still running
  EngineRig(const EngineRig&) = delete;
  EngineRig& operator=(const EngineRig&) = delete;

  [[nodiscard]] bool ready() const { return m_port != nullptr; }
  // Stores the profile as ENV:Pullvex/<name>.prefs and adds it to the name table.
  [[nodiscard]] bool addProfile(const std::string& name, const DownloadProfile& profile);
  // "Download" on a URL with a profile into saveDir; the new top-level row.
  [[nodiscard]] RowId download(const std::string& url, const std::string& profile, const std::string& saveDir);
  // "Add to list": the new waiting top-level row.
  [[nodiscard]] RowId addToList(const std::string& url, const std::string& profile, const std::string& saveDir);
  // The Start command on row.
  int start(RowId row);

  // Runs the loop's share (report port, ended workers) until done() or the time-out.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Until no row of the list runs and no worker is left.
  bool pumpUntilQuiet(std::chrono::milliseconds timeout);

  [[nodiscard]] DownloadList& list() { return m_list; }
  [[nodiscard]] WorkerLauncher& launcher() { return *m_launcher; }
  [[nodiscard]] ReportPort& port() { return *m_port; }
  [[nodiscard]] QuietViews& views() { return m_views; }
  [[nodiscard]] Engine& engine() { return m_engine; }
  [[nodiscard]] ProgramSettings& settings() { return m_settings; }
  [[nodiscard]] bool anyRowRunning();

 private:
  MessageTable m_messages;
  DownloadList m_list;
  ProgramSettings m_settings;
  ProfileNameTable m_profileNames;
  QuietViews m_views;
  SteadyEngineClock m_clock;
  Engine m_engine;
  std::unique_ptr<WorkerLauncher> m_launcher;
  std::unique_ptr<ReportPort> m_port;
};

// The real worker of this build tree.
[[nodiscard]] std::filesystem::path buildWorker();

}  // namespace pullvex::faults
