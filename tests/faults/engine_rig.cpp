// SPDX-License-Identifier: GPL-3.0-or-later
#include "faults/engine_rig.h"

#include "platform/open_file_limit.h"
#include "profiles/profile_file.h"
#include "support/engine_loop.h"
#include "support/test_support.h"

namespace pullvex::faults {

// Runs the download engine for tests without windows: the constructor builds a launcher and a
// report port around one engine, and the row commands act through that launcher on the shared
// list. Nothing advances by itself, so after download() or start() the caller must call pump()
// until its condition holds. A caller checks ready() first, because pump() dereferences the port.
// Profiles are added by name before a download request names them.
DownloadProfile rigProfile(int segments, int tries) {
  DownloadProfile profile;
  profile.setInteger(ProfileProperty::Segmented, segments > 0 ? 1 : 0);
  // With segments 0 the profile is plain but still stores a count of 1; with 4 it is segmented and
  // stores "4".
  profile.setText(ProfileProperty::SegmentCount, std::to_string(segments > 0 ? segments : 1));
  profile.setText(ProfileProperty::Retries, std::to_string(tries));
  // -c: a download started again continues its file instead of starting a second one.
  profile.setInteger(ProfileProperty::Continue, 1);
  profile.setText(ProfileProperty::Timeout, "20");
  profile.setInteger(ProfileProperty::UseWaitRetry, 1);
  profile.setText(ProfileProperty::WaitRetry, "0");
  return profile;
}

std::filesystem::path buildWorker() { return test::progDir() / "worker" / "wget"; }

EngineRig::EngineRig(std::filesystem::path workerPath, std::filesystem::path warmWorkerPath)
    : m_engine{m_list, m_messages, m_settings, m_profileNames, m_views, m_views, m_views, m_views, m_clock} {
  (void)raiseOpenFileLimit();  // as the program does at start-up
  LauncherOptions options;
  options.workerPath = workerPath.empty() ? buildWorker() : std::move(workerPath);
  options.progDir = test::progDir();
  // Compared after the default is filled in, so an empty workerPath also turns the warm worker on,
  // while a different worker path leaves it off.
  options.warmWorker = options.workerPath == buildWorker();
  options.warmWorkerPath = std::move(warmWorkerPath);
  m_launcher = std::make_unique<WorkerLauncher>(m_engine, options);
  auto opened = ReportPort::open(m_engine);
  // If opening fails, m_port stays null, the launcher is given null and ready() returns false.
  if (opened.ok()) m_port = std::move(opened).value();
  m_launcher->setReportPort(m_port.get());
}

EngineRig::~EngineRig() {
  if (m_launcher) m_launcher->registry().stopAll(std::chrono::seconds(2));
  // The launcher lets go of the port before the port is destroyed, and both go before the engine
  // they were built on.
  if (m_launcher) m_launcher->setReportPort(nullptr);
  m_port.reset();
  m_launcher.reset();
}

bool EngineRig::addProfile(const std::string& name, const DownloadProfile& profile) {
  if (saveProfile(profile, name, false, m_messages, m_views) != ProfileFileStatus::ok) return false;
  // Saving a profile again under a known name adds no second entry to the name table.
  if (m_profileNames.indexOf(name) < 0) return m_profileNames.append(name);
  return true;
}

RowId EngineRig::download(const std::string& url, const std::string& profile, const std::string& saveDir) {
  DownloadRequest request;
  request.startNow = 1;
  request.profileName = profile;
  request.url = url;
  request.saveDir = saveDir;
  if (m_launcher->addDownload(request) != AddResult::added) return noRow;
  const auto& top = m_list.children(noRow);
  return top.empty() ? noRow : top.back();
}

RowId EngineRig::addToList(const std::string& url, const std::string& profile, const std::string& saveDir) {
  DownloadRequest request;
  request.startNow = 0;
  request.profileName = profile;
  request.url = url;
  request.saveDir = saveDir;
  if (m_launcher->addDownload(request) != AddResult::added) return noRow;
  const auto& top = m_list.children(noRow);
  return top.empty() ? noRow : top.back();
}

int EngineRig::start(RowId row) {
  // The launcher's command takes no row, so the row is made active first and stays active
  // afterwards.
  m_list.setActiveRow(row);
  return m_launcher->startSelectedDownload();
}

bool EngineRig::pump(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return test::pumpEngine(*m_port, *m_launcher, done, timeout);
}

bool EngineRig::anyRowRunning() {
  bool running = false;
  m_list.forEachRow([&](RowId, DownloadEntry& entry) { running = running || entry.running == 1; });
  return running;
}

bool EngineRig::pumpUntilQuiet(std::chrono::milliseconds timeout) {
  return pump([&] { return !anyRowRunning() && m_launcher->registry().size() == 0; }, timeout);
}

}  // namespace pullvex::faults
