// SPDX-License-Identifier: GPL-3.0-or-later
// A new download (addDownload) and the Start command (startSelectedDownload).
#include "core/message_ids.h"
#include "engine/worker_launcher.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "core/download_entry.h"
#include "core/error_reporter.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/checksum.h"
#include "engine/engine_texts.h"
#include "engine/engine_views.h"
#include "engine/report_port.h"
#include "engine/report_processing.h"
#include "engine/segments.h"
#include "engine/worker_stop.h"
#include "profiles/command_line.h"
#include "profiles/profile_file.h"
#include "profiles/worker_options.h"

namespace pullvex {
namespace {

bool startsWithFtpScheme(std::string_view url) {
  constexpr std::string_view kScheme = "ftp://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  return true;
}

std::string urlWithFtpCredentials(const DownloadRequest& request) {
  const std::string credentials = request.ftpUser + ":" + request.ftpPassword + "@";
  if (startsWithFtpScheme(request.url)) return "ftp://" + credentials + request.url.substr(6);
  return credentials + request.url;
}

// The profile a script names; without a name "Default", else the first. -1 for a name
// that no profile has.
std::int32_t requestedProfile(const ProfileNameTable& names, const std::string& name) {
  if (!name.empty()) return names.indexOf(name);
  return std::max(names.indexOf("Default"), 0);
}

// The per-download parts behind the profile's options; outputName is the file the
// worker is told to write (-O), empty when it names the file itself.
void appendDownloadParts(std::string& command, const DownloadRequest& request, const std::string& outputName) {
  if (!request.saveDir.empty()) command += "-P " + quoteArgument(request.saveDir) + " ";
  if (request.httpAuth == 1) {
    // Quoted like every other value, so a blank in a password adds no argument.
    command +=
      "--http-user=" + quoteArgument(request.httpUser) + " --http-pass=" + quoteArgument(request.httpPassword) + " ";
  }
  if (!request.referer.empty()) command += "--referer=" + quoteArgument(request.referer) + " ";
  if (!request.cookieFile.empty()) command += "--cookies=on --load-cookies=" + quoteArgument(request.cookieFile) + " ";
  if (!outputName.empty()) command += "-O " + quoteArgument(outputName) + " ";
  if (request.useInputFile == 0) {
    const bool withFtp = request.fromDialog == 1 && request.ftpAuth == 1;
    command += quoteArgument(withFtp ? urlWithFtpCredentials(request) : request.url);
  } else if (!request.inputFile.empty()) {
    command += "-i " + quoteArgument(request.inputFile);
  }
}

void fillTemplate(DownloadEntry& templ, const DownloadRequest& request, const ProfileCommandLine& options,
                  std::int32_t profileIndex, const Engine& engine) {
  templ.saveDir = request.saveDir;
  templ.rateLimit = std::max(request.rateLimit, 0);
  templ.checksum = request.checksum;
  templ.checksumLookup = request.checksumLookup;
  setEntryText(templ, &DownloadEntry::infoText, engine.messages.text(msg::waiting),
               engine.settings.cutLongStrings != 0);
  setEntryText(templ, &DownloadEntry::urlText, request.url, engine.settings.cutLongStrings != 0);
  templ.nodeName = request.url;
  templ.doneText = templ.timeText = templ.speedText = templ.typeText = templ.sizeText = "--";
  templ.profileIndex = profileIndex;
  templ.profileName = engine.profileNames.at(static_cast<std::size_t>(profileIndex));
  templ.segmented = request.useInputFile == 1 ? 0 : options.segmented;
  templ.segCountText = options.segmentCountText;
  templ.proxyText = options.proxyText;
  templ.useInputFile = request.useInputFile;
  if (request.useInputFile == 1) templ.inputFile = request.inputFile;
  templ.ftpAuth = request.ftpAuth;
  if (request.ftpAuth == 1) {
    templ.ftpUser = request.ftpUser;
    templ.ftpPassword = request.ftpPassword;
  }
  templ.httpAuth = request.httpAuth;
  if (request.httpAuth == 1) {
    templ.httpUser = request.httpUser;
    templ.httpPassword = request.httpPassword;
  }
  templ.priority = request.priority;
  templ.cookieFile = request.cookieFile;
}

void appendVisibleLogLine(MainWindowView& view, std::string_view line) {
  // The position has to be asked before the line is added. With 10 lines, 5 in view and the first
  // visible at index 5, 10 <= 5 + 5 holds and the view follows; after the append 11 <= 10 would
  // fail and the log would stop scrolling.
  const bool follow = logViewShowsLastLine(view);
  view.appendLogLine(line);
  if (follow) view.scrollLogToLastLine();
}

void appendOutcomeLines(Engine& engine, RowId row, const LaunchOutcome& outcome) {
  for (const std::string& line : outcome.fileLines) appendRowLog(engine, row, line);
  if (!outcome.note.empty()) appendRowLog(engine, row, outcome.note);
  if (!outcome.failure.empty()) appendRowLog(engine, row, outcome.failure);
}

// The start's two lines, also in the visible log when the row is selected (shown).
void announceStart(Engine& engine, DownloadEntry& entry, bool shown) {
  entry.logText += engine.messages.text(msg::downloadProcessStartedPullvex);
  entry.logStarted = 1;
  // The visible log belongs to the selected row, so any other row gets its start text only in
  // logText.
  if (!shown) return;
  appendVisibleLogLine(engine.mainWindow, engine.messages.text(msg::downloadProcessStarted));
  appendVisibleLogLine(engine.mainWindow, engine.messages.text(msg::pullvexCallsWgetDemon));
}

// A browser's name for the file, in the save directory: the first of name, name.1, ...
// that no file and no other row has.
std::string namedTarget(Engine& engine, const DownloadRequest& request) {
  if (request.fileName.empty() || request.useInputFile == 1) return {};
  const std::filesystem::path dir =
    request.saveDir.empty() ? std::filesystem::path(".") : std::filesystem::path(request.saveDir);
  return freeSegmentTarget(engine, nullptr, (dir / request.fileName).string(), 0);
}

}  // namespace

bool WorkerLauncher::resumeSegments(RowId row, DownloadEntry& parent) {
  if (!parent.hasSegmentTables()) return false;
  std::vector<RowId> pending;
  for (const RowId child : m_engine.list.children(row)) {
    const DownloadEntry* segment = m_engine.list.entry(child);
    if (!segment || segment->running == 1) continue;
    if (segment->segIndex < 0 || segment->segIndex >= maxSegments) continue;
    if (parent.segTables->segRunning[static_cast<std::size_t>(segment->segIndex)] == 1) pending.push_back(child);
  }
  if (pending.empty()) return false;
  announceStart(m_engine, parent, m_engine.list.activeRow() == row);
  if (parent.running == 0) ++m_engine.runningWorkers;
  parent.running = 1;
  parent.finished = 0;
  parent.state = stateWorking;
  parent.segSplitSlots = 0;
  for (const RowId child : pending) {
    DownloadEntry* segment = m_engine.list.entry(child);
    if (segment) restartSegment(*this, child, *segment, parent, row);
  }
  m_engine.list.notifyRowChanged(row);
  return true;
}

AddResult WorkerLauncher::addDownload(const DownloadRequest& request) {
  if (request.fromDialog == 0 && m_engine.profileNames.empty()) {
    m_engine.errors.showErrorWindow(m_engine.messages.text(msg::couldntFindAnyDownload));
    return AddResult::refused;
  }
  const std::int32_t profileIndex = request.fromDialog == 1
                                      ? std::max<std::int32_t>(request.profileIndex, 0)
                                      : requestedProfile(m_engine.profileNames, request.profileName);
  if (profileIndex < 0) return AddResult::unknownProfile;
  ProfileCommandLine options = buildProfileCommandLine(m_engine.profileNames, static_cast<std::size_t>(profileIndex),
                                                       m_progDir.string(), m_engine.messages, m_engine.errors);
  std::string command = std::move(options.commandLine);
  const bool noTarget = request.useInputFile == 1 ? request.inputFile.empty() : request.url.empty();
  if (noTarget) {
    m_engine.errors.showErrorWindow(m_engine.messages.text(msg::noUrlGiven));
    return AddResult::refused;
  }
  if (!request.checksum.empty() && !parseChecksum(request.checksum)) {
    m_engine.errors.showErrorWindow(m_engine.messages.text(msg::checksumFormatHelp));
    return AddResult::refused;
  }
  DownloadRequest filled = request;
  // A script that names no profile gets "Default"; one that gives no folder saves where
  // the profile does.
  if (request.fromDialog == 0) {
    filled.profileName = m_engine.profileNames.at(static_cast<std::size_t>(profileIndex));
    if (filled.saveDir.empty()) filled.saveDir = readProfileSaveDir(filled.profileName).value_or("");
  }
  DownloadEntry templ;
  fillTemplate(templ, filled, options, profileIndex, m_engine);
  appendDownloadParts(command, filled, namedTarget(m_engine, filled));
  templ.commandLine = std::move(command);

  LaunchOutcome outcome;
  {
    std::optional<InitPortTicket> initPort;
    if (request.startNow == 1 && !(initPort = openInitPort())) return AddResult::refused;
    // The edited row's workers stop before anything new starts: nothing would be left
    // to stop them once the row is gone, and a new worker may take the same file.
    if (request.editMode == 1) {
      keepEditedRowsFile(templ, request.editedRow);
      stopEditedRow(request.editedRow, request.startNow == 1 && !templ.ownFile.path.empty());
    }
    if (request.startNow == 1) {
      templ.running = 1;
      templ.state = stateWorking;
      templ.downloadId = m_engine.nextDownloadId++;
      outcome = launchWorker(templ, *initPort);
    }
  }
  if (request.editMode == 1) m_engine.list.removeRow(request.editedRow);
  const RowId row = m_engine.list.insertFromTemplate(templ, m_engine.messages);
  if (request.useInputFile == 1 && options.segmented == 1)
    appendRowLog(m_engine, row, m_engine.messages.text(engineText::inputFileNotSegmented));
  appendOutcomeLines(m_engine, row, outcome);
  return AddResult::added;
}

void WorkerLauncher::stopEditedRow(RowId row, bool waitForWorker) {
  const DownloadEntry* entry = m_engine.list.entry(row);
  if (!entry || !entryRunning(*entry)) return;
  const std::int32_t pid = entry->workerTask;
  stopRunningEntry(m_engine, *entry, m_engine.list.parentOf(row) == noRow);
  // The new worker continues the file that this one writes: it must have ended. Its
  // reports are taken meanwhile, as it waits for each to be answered.
  if (!waitForWorker || pid == 0) return;
  const auto drain = [this] {
    if (m_reportPort) m_reportPort->drain();
  };
  if (!m_registry.waitForEnd(pid, kJoinWait, drain)) {
    (void)m_registry.kill(pid);
    (void)m_registry.waitForEnd(pid, kJoinWait, drain);
  }
}

void WorkerLauncher::keepEditedRowsFile(DownloadEntry& templ, RowId editedRow) {
  const DownloadEntry* edited = m_engine.list.entry(editedRow);
  if (!edited || edited->ownFile.path.empty() || m_engine.list.parentOf(editedRow) != noRow) return;
  if (edited->nodeName != templ.nodeName || templ.segmented != 0 || edited->segmented != 0) return;
  const std::string wanted = plainTargetOf(templ.commandLine);
  if (!wanted.empty() && wanted == plainTargetOf(edited->commandLine)) templ.ownFile = edited->ownFile;
}

int WorkerLauncher::startSelectedDownload() { return startDownload(m_engine.list.activeRow()); }

// Returns 1 when there is nothing to start: no entry, already running, no command line, a segment
// without its parent, or blocks being joined. Otherwise it returns 0, also when no port ticket was
// given or the launch failed.
int WorkerLauncher::startDownload(RowId row) {
  DownloadEntry* entry = m_engine.list.entry(row);
  const bool shown = m_engine.list.activeRow() == row;
  if (!entry || entry->running == 1) return 1;
  // A hand-made list file may hold an entry without a command line: nothing to start.
  if (entry->commandLine.empty()) return 1;
  const RowId parentRow = m_engine.list.parentOf(row);
  if (entry->segMode == segModeSegment && parentRow != noRow) {
    // A segment starts again with its own byte range, not as a new download.
    DownloadEntry* parent = m_engine.list.entry(parentRow);
    if (!parent) return 1;
    // Here the two lines go only to the visible log, not into logText as announceStart would put
    // them.
    if (shown) {
      appendVisibleLogLine(m_engine.mainWindow, m_engine.messages.text(msg::downloadProcessStarted));
      appendVisibleLogLine(m_engine.mainWindow, m_engine.messages.text(msg::pullvexCallsWgetDemon));
    }
    restartSegment(*this, row, *entry, *parent, parentRow);
    return 0;
  }

  // Its blocks are being joined: the file is about to be there.
  if (parentRow == noRow && (joinRuns(entry->downloadId) || joinWaits(entry->downloadId))) return 1;
  // A split download first tries to continue its unfinished segments. When none is pending,
  // resumeSegments returns false and the start goes on below.
  if (parentRow == noRow && entry->segMode == segModeSplit && resumeSegments(row, *entry)) return 0;
  // Started again from the probe: segment rows of an earlier run would catch the new
  // segments' reports, so they go.
  if (parentRow == noRow) {
    // The ids are held in a separate vector because removeRow changes the row's children while the
    // loop runs.
    const std::vector<RowId> oldSegments = m_engine.list.children(row);
    for (const RowId segment : oldSegments) m_engine.list.removeRow(segment);
  }

  // The ticket is taken before the entry is announced and marked running, so without one the row
  // shows no start. It is then held to the end of the function, past launchWorker.
  const std::optional<InitPortTicket> initPort = openInitPort();
  if (!initPort) return 0;
  announceStart(m_engine, *entry, shown);
  entry->running = 1;
  entry->state = stateWorking;
  m_engine.list.setDownloadId(row, m_engine.nextDownloadId++);
  const LaunchOutcome outcome = launchWorker(*entry, *initPort);
  appendOutcomeLines(m_engine, row, outcome);
  // running and state were written straight into the entry, so the list has to be told that the
  // row changed.
  m_engine.list.notifyRowChanged(row);
  return 0;
}

}  // namespace pullvex
