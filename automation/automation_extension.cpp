// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/automation_extension.h"
#include "automation/row_listing.h"

#include <cstdio>

#include "engine/worker_launcher.h"
#include "queue/queue_runner.h"
#include "platform/cookie_files.h"
#include "automation/file_note_on_complete.h"
#include "automation/update_check.h"

namespace pullvex {

// Ties cookie file clean-up, the clipboard monitor, completion hooks and script commands to the
// life of the program. startWatching builds them in order of dependence and opens the scripting
// port last, since its commands use the objects made before it. Commands then arrive through the
// front end's watch on the port's fd and act on the launcher, queue, list or window. stopWatching
// takes the parts down with the port first, and takes the hooks out of the engine before they are
// destroyed.
AutomationCompletion::AutomationCompletion(Engine& engine, std::filesystem::path updateDir)
    : m_engine(engine), m_updateDir(std::move(updateDir)) {}

void AutomationCompletion::setFileNote(const std::string& savedFile, const std::string& url) {
  noteCompletedFile(m_engine, savedFile, url);
}

void AutomationCompletion::finishUpdateCheck(Engine& engine, const DownloadEntry&) {
  // The qualified name calls the free function; the bare name would find this member. An empty
  // directory means there is no update check to finish.
  if (!m_updateDir.empty()) pullvex::finishUpdateCheck(engine, m_updateDir);
}

CookieFileKeeper::CookieFileKeeper(DownloadList& list) : m_list(list) { m_list.addObserver(this); }

CookieFileKeeper::~CookieFileKeeper() { m_list.removeObserver(this); }

void CookieFileKeeper::rowAboutToBeRemoved(RowId row) {
  // Segment rows share their download's file; only the download's own row owns it.
  const DownloadEntry* entry = m_list.entry(row);
  if (entry != nullptr && m_list.parentOf(row) == noRow) removeCookieFile(entry->cookieFile);
}

void CookieFileKeeper::rowChanged(RowId row) {
  if (m_list.parentOf(row) == noRow) removeWhenDone(row);
}

void CookieFileKeeper::allRowsChanged() {
  for (const RowId row : m_list.children(noRow)) removeWhenDone(row);
}

void CookieFileKeeper::removeWhenDone(RowId row) {
  DownloadEntry* entry = m_list.entry(row);
  // The state alone is not enough: the row's own worker and, below, its segments' workers must
  // have ended, since they may still need the file.
  if (entry == nullptr || entry->cookieFile.empty() || entry->state != stateDone || entry->running != 0) return;
  for (const RowId segment : m_list.children(row)) {
    const DownloadEntry* child = m_list.entry(segment);
    if (child != nullptr && child->running != 0) return;
  }
  removeCookieFile(entry->cookieFile);
  // With the path cleared, later changes of this row return early and the removal is not tried
  // again.
  entry->cookieFile.clear();
}

AutomationExtension::AutomationExtension(ClipboardSource* clipboard) : m_clipboard(clipboard) {}

AutomationExtension::~AutomationExtension() {
  // The engine's pointer is cleared only while it still points to our hooks, so hooks set by
  // someone else stay. After stopWatching m_engine is null and nothing happens here.
  if (m_engine != nullptr && m_engine->completion == m_completion.get()) m_engine->completion = nullptr;
}

void AutomationExtension::startWatching(Program& program) {
  Engine* engine = program.engine();
  WorkerLauncher* launcher = program.launcher();
  // Leaving here keeps every member null or empty; checkClipboard and afterSettingsLoaded test for
  // that.
  if (engine == nullptr || launcher == nullptr) return;
  m_engine = engine;

  if (PlatformResult<std::filesystem::path> dir = updateCheckDir()) m_updateDir = dir.value();
  m_completion = std::make_unique<AutomationCompletion>(*engine, m_updateDir);
  engine->completion = m_completion.get();

  m_monitor = std::make_unique<ClipboardMonitor>(program.settings(), m_clipboard, engine->urlDialog);
  // Must come before the port opens, or it could delete the cookie file of a download just handed
  // over.
  removeAllCookieFiles();  // left by a program that ended without its shutdown
  m_cookieKeeper = std::make_unique<CookieFileKeeper>(engine->list);

  // The answer waits for the save: a crash right after it loses nothing the caller was told.
  // Beyond a sane number of running downloads the row waits for its turn.
  auto addDownload = [launcher, &program, engine](const DownloadRequest& request) {
    QueueRunner* queue = program.queue();
    // Only a request to start at once (startNow 1) can be held back. It is then added with
    // startNow 0 and given to the queue, which starts it when there is room.
    const bool waits = request.startNow == 1 && queue != nullptr && !queue->directStartAllowed();
    DownloadRequest asked = request;
    if (waits) asked.startNow = 0;
    const AddResult added = launcher->addDownload(asked);
    // The new row is taken to be the last top-level one, so nothing may add a row between
    // addDownload and this line.
    if (added == AddResult::added && waits && !engine->list.children(noRow).empty())
      queue->startWhenFree(engine->list.children(noRow).back());
    if (added == AddResult::added) program.saveListNow();
    return added;
  };
  m_downloads = std::make_unique<ProgramDownloads>(*engine);
  m_scriptDialogs = std::make_unique<OneAtATimeDialogs>(engine->urlDialog);
  // The commands keep plain pointers to m_scriptDialogs and m_downloads, so both must outlive the
  // port.
  std::vector<ScriptCommand> commands =
    pullvexScriptCommands(*m_scriptDialogs, std::move(addDownload), m_downloads.get());
  for (ScriptCommand& command :
       queueScriptCommands([&program] { program.startQueue(); }, [&program] { program.stopQueue(); }))
    commands.push_back(std::move(command));
  for (ScriptCommand& command :
       raiseScriptCommands([&program](const std::string& token) { program.frontEnd().raiseMainWindow(token); }))
    commands.push_back(std::move(command));
  for (ScriptCommand& command : listScriptCommands([engine] { return listingText(engine->list, engine->messages); }))
    commands.push_back(std::move(command));
  PlatformResult<std::unique_ptr<ScriptPort>> port = ScriptPort::open(std::move(commands));
  if (!port) {
    // The program runs on without scripting.
    std::fprintf(stderr, "Pullvex: no scripting port: %s\n", port.error().message.c_str());
    return;
  }
  m_scriptPort = std::move(port).value();
  ScriptPort* scriptPort = m_scriptPort.get();
  program.frontEnd().watchFd(scriptPort->fd(), [scriptPort] { scriptPort->handleReadable(); });
}

void AutomationExtension::afterSettingsLoaded(Program& program) {
  WorkerLauncher* launcher = program.launcher();
  // The directory is empty when updateCheckDir() failed or startWatching left early; no check is
  // started then.
  if (launcher == nullptr || m_updateDir.empty()) return;
  (void)checkForUpdate(*launcher, m_updateDir, updateServer());
}

void AutomationExtension::checkClipboard(Program&) {
  if (m_monitor) m_monitor->checkClipboardForUrl();
}

void AutomationExtension::stopWatching(Program&) {
  // The port goes first because its commands point to the objects reset below.
  m_scriptPort.reset();
  m_downloads.reset();
  m_scriptDialogs.reset();
  m_cookieKeeper.reset();
  removeAllCookieFiles();
  m_monitor.reset();
  if (m_engine != nullptr && m_engine->completion == m_completion.get()) m_engine->completion = nullptr;
  m_completion.reset();
  m_engine = nullptr;
}

}  // namespace pullvex
