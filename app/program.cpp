// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/error_reporter.h"
#include "core/message_ids.h"
#include "engine/checksum_watch.h"
#include "engine/rate_sampler.h"
#include "engine/report_port.h"
#include "engine/worker_launcher.h"
#include "platform/open_file_limit.h"
#include "platform/paths.h"
#include "platform/step_trace.h"
#include "app/first_run.h"
#include "queue/url_list_file.h"

namespace pullvex {
namespace {

// Holds the program's parts together from start-up to exit. startUp builds them in a fixed order:
// messages, instance lock, windows, engine, ports, stored settings and list. After that the front
// end calls the on... handlers for timers and readable descriptors, and those hand the work to the
// launcher, the queue and the report port. Both ways out, shutDown, which saves the list, and
// fatalExit, which does not, finish in releaseAll.
void writeToStdout(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stdout);
  if (!message.empty() && message.back() != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A step of the loop that may run out of memory ends the program through the fatal
// exit, with the message of its site.
template <typename Step> void guarded(Program& program, std::string_view outOfMemoryMessage, Step&& step) {
  // Qt does not support exceptions passing through its event loop, so bad_alloc is caught here,
  // inside the handler.
  try {
    step();
  } catch (const std::bad_alloc&) {
    program.outOfMemory(outOfMemoryMessage);
  }
}

constexpr std::string_view kLoopOutOfMemory = "Not enough memory\n";

// Passes on only the first error of a run of failed saves.
class FirstErrorOnly final : public ErrorReporter {
 public:
  FirstErrorOnly(ErrorReporter& errors, bool& shown) : m_errors(errors), m_shown(shown) {}
  void showErrorWindow(std::string_view text) override {
    // The flag is the caller's, not the object's, so it outlasts this short-lived wrapper and
    // silences the following saves too.
    if (m_shown) return;
    m_shown = true;
    m_errors.showErrorWindow(text);
  }

 private:
  ErrorReporter& m_errors;
  bool& m_shown;
};
constexpr std::string_view kReportOutOfMemory = "Not enough mem 00\n";

}  // namespace

// Asked before the application object is made, because Qt ends the process itself when it finds no
// display. One variable that is set and not empty is enough: QT_QPA_PLATFORM=offscreen passes
// without DISPLAY.
bool displayAvailable() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

Program::Program(ProgramFrontEnd& frontEnd, ProgramOptions options)
    : m_frontEnd(frontEnd), m_options(std::move(options)), m_refresh(frontEnd) {
  // Settled first, since the layout on the next line is derived from it.
  m_progDir = m_options.progDir.empty() ? pullvex::progDir() : m_options.progDir;
  m_layout = programLayout(m_progDir);
}

// Covers the ways out that skip shutDown and fatalExit; after either of them it does nothing.
Program::~Program() { releaseAll(); }

StartupOutcome Program::startUp() {
  prepareProgram();
  // fatalExit has already released everything when the outcome is returned, so the caller only
  // passes on the exit code.
  if (std::optional<std::string> failure = createApplicationObject()) return {false, fatalExit(*failure)};
  if (std::optional<std::string> failure = openPorts()) return {false, fatalExit(*failure)};
  loadStoredState();
  // Has to follow loadStoredState, because the interval comes from the settings.
  armRefreshTimer();                  // step 16
  m_frontEnd.startSecondTimer();      // step 17
  m_engine->listNeedsRedraw = false;  // step 18
  m_frontEnd.openMainWindow();
  traceStep("window");
  return {true, kExitOk};
}

// Steps 1 to 9: localization first; ENV: gets its copy of ENVARC: as a fresh login
// would; signals reach the loop from here on; the locale's separators.
// The descriptor limit is lifted for the workers of a many-segment download.
void Program::prepareProgram() {
  localizeMessagesIn(m_messages, m_layout.localeDir.string());
  (void)fillEnvFromEnvArc();
  m_signals = std::make_unique<SignalPipe>();
  m_locale = readUserNumberSeparators();
  (void)raiseOpenFileLimit();
}

// Step 10: one Pullvex per user (a second copy ends here and touches nothing), then
// the application object with its windows and the engine over them.
std::optional<std::string> Program::createApplicationObject() {
  auto lock = acquireInstanceLock();
  if (!lock) {
    if (lock.error().code == kAlreadyRunning) return m_messages.text(msg::cantCreateAppMake);
    return "Pullvex cannot use its runtime directory: " + lock.error().message;
  }
  m_instanceLock = std::move(lock).value();
  if (!displayAvailable()) return std::string(kNoDisplayMessage);
  std::optional<WindowSet> windows = m_frontEnd.createApplication(*this);
  // Set before the result is checked, so that releaseAll disposes of the application even when a
  // window is missing or the engine was not built.
  m_applicationCreated = true;
  if (!windows || !buildEngine(*windows)) return m_messages.text(msg::cantCreateAppMake);
  return std::nullopt;
}

// Steps 11 and 12: PullvexMsgP with the loop's other fds, then the watches of the
// automation pieces.
std::optional<std::string> Program::openPorts() {
  auto port = ReportPort::open(*m_engine);
  if (!port) return "Could not create message port PullvexMsgP: " + port.error().message;
  m_reportPort = std::move(port).value();
  // The launcher is older than the port, so it gets the pointer only now; m_reportPort keeps the
  // ownership.
  m_launcher->setReportPort(m_reportPort.get());
  m_frontEnd.watchFd(m_reportPort->pollFd(), [this] { onReportPort(); });
  if (m_signals->isOpen()) m_frontEnd.watchFd(m_signals->readFd(), [this] { onSignals(); });
  m_frontEnd.watchFd(m_launcher->registry().pollFd(), [this] { onEndedWorkers(); });
  m_frontEnd.watchFd(m_launcher->handshakePollFd(), [this] { onHandshakes(); });
  m_checksums = std::make_unique<ChecksumWatch>(*m_engine);
  m_frontEnd.watchFd(m_checksums->pollFd(),
                     [this] { guarded(*this, kLoopOutOfMemory, [this] { m_checksums->handleReadable(); }); });
  // Settings and list are not loaded yet, so an extension must read them when an event comes, not
  // here; afterSettingsLoaded tells it when they are there.
  for (ProgramExtension* extension : m_extensions) extension->startWatching(*this);
  return std::nullopt;
}

// Steps 13 to 15: the settings (a first start stores a ready profile), the update
// check, the queue.
void Program::loadStoredState() {
  m_settingsDirs = programSettingsDirs();
  storeFirstRunSettings(m_settingsDirs);
  loadStoredSettings();
  m_frontEnd.applyLayout(m_settings, m_layoutChunks);
  for (ProgramExtension* extension : m_extensions) extension->afterSettingsLoaded(*this);
  // A damaged file still in its place is remembered, and saveListReporting puts it aside before
  // the first save writes there.
  m_damagedListInPlace = loadUrlList(m_list, m_messages, m_engine->errors) == UrlListStatus::damagedInPlace;
  if (m_settings.cutLongStrings != 0) cutLongTextsOfEveryRow(m_list);
  // What was just loaded counts as saved, and the autosave looks for changes from here.
  m_autosave.markSaved(m_list, m_clock.nowMilliseconds());
  // Comes last, because the queue works on the loaded list with the loaded settings.
  if (m_settings.startQueueAtStartup != 0) startQueue();
}

bool Program::buildEngine(const WindowSet& windows) {
  // The pointers are dereferenced below, so one missing window refuses the whole engine.
  if (!windows.mainWindow || !windows.segmentWarning || !windows.urlDialog || !windows.errors) return false;
  m_engine.reset(new Engine{m_list, m_messages, m_settings, m_profileNames, *windows.mainWindow,
                            *windows.segmentWarning, *windows.urlDialog, *windows.errors, m_clock});
  m_engine->locale = m_locale;
  LauncherOptions launcherOptions;
  launcherOptions.workerPath = m_options.workerPath.empty() ? m_layout.workerProgram : m_options.workerPath;
  launcherOptions.progDir = m_layout.workerHome;
  launcherOptions.handshakeTimeout = m_options.handshakeTimeout;
  // A worker of a test's own is spawned as it is.
  launcherOptions.warmWorker = m_options.workerPath.empty();
  // Each object is built over the one before it: the starter over the launcher, the queue over
  // engine and starter. releaseAll takes them down in the reverse order.
  m_launcher = std::make_unique<WorkerLauncher>(*m_engine, launcherOptions);
  m_queueStarter = std::make_unique<LauncherQueueStarter>(*m_launcher);
  m_queue = std::make_unique<QueueRunner>(*m_engine, *m_queueStarter, m_options.firstRetryDelay);
  // A plain pointer to the queue, which releaseAll clears before the queue goes.
  m_engine->workerEnds = m_queue.get();
  m_queue->setView(windows.queueView);
  return true;
}

void Program::onSignals() {
  if (!m_signals) return;
  const ReceivedSignals received = m_signals->drain();
  if (received.quit) requestQuit();
  if (received.checkClipboard) guarded(*this, kLoopOutOfMemory, [this] { checkClipboard(); });
}

void Program::onReportPort() {
  if (m_reportPort) guarded(*this, kReportOutOfMemory, [this] { m_reportPort->drain(); });
  // Steps the queue after the reports are drained, so it acts on what they just changed instead of
  // waiting for the next second.
  if (m_queue) guarded(*this, kLoopOutOfMemory, [this] { m_queue->step(); });
}

void Program::onEndedWorkers() {
  if (m_launcher) guarded(*this, kLoopOutOfMemory, [this] { m_launcher->handleEndedWorkers(); });
}

void Program::onHandshakes() {
  if (m_launcher) guarded(*this, kLoopOutOfMemory, [this] { m_launcher->handleHandshakes(); });
}

void Program::onRefreshTimer() {
  guarded(*this, kLoopOutOfMemory, [this] {
    if (m_engine) m_refresh.timerExpired(*m_engine, m_settings.updateFrequency);
  });
}

void Program::onSecondTimer() {
  guarded(*this, kLoopOutOfMemory, [this] {
    // Armed again before the work, so a step that throws does not cost the next tick.
    m_frontEnd.startSecondTimer();
    if (m_engine) sampleRates(*m_engine);
    if (m_launcher) m_launcher->reshareRates();
    if (m_queue) m_queue->step();
    followSchedule();
    autosaveListIfDue();
  });
}

// The schedule's start and stop as the clock passes them, and what follows the end of
// a queue's run while the schedule is on.
void Program::followSchedule() {
  if (!m_queue) return;
  const QueueSchedule schedule = scheduleOf(m_settings);
  // A clock given in the options takes the place of the local time.
  const LocalMinute now = m_options.localTime ? m_options.localTime() : localMinuteNow();
  switch (m_schedule.tick(schedule, now)) {
    case ScheduleStep::startQueue:
      startQueue();
      break;
    case ScheduleStep::stopQueue:
      stopQueue();
      break;
    case ScheduleStep::none:
      break;
  }
  // ended is asked first on purpose: it then sees the queue's state at each tick, even with the
  // schedule off. With the operands swapped, it would miss runs that start or end meanwhile.
  if (!m_queueEnd.ended(m_queue->running(), m_queue->counts().left) || !schedule.on) return;
  if (schedule.whenDone == WhenQueueDone::quit) requestQuit();
  if (schedule.whenDone == WhenQueueDone::suspend) m_frontEnd.offerSuspend();
}

void Program::requestQuit() {
  // Kept besides ending the loop, since a request during start-up finds no loop to end; main
  // checks it.
  m_quitRequested = true;
  m_frontEnd.quitLoop();
}

void Program::outOfMemory(std::string_view message) {
  // The first message wins, as later failures are likely to follow from the same shortage.
  if (!m_fatalMessage) m_fatalMessage = std::string(message);
  m_frontEnd.quitLoop();
}

void Program::armRefreshTimer() {
  if (m_engine) m_refresh.armRefreshTimer(m_settings.updateFrequency);
}

void Program::refreshListIfNeeded() {
  if (m_engine) pullvex::refreshListIfNeeded(*m_engine);
}

namespace {

// The chunks of `stored` with those of `current` in place of the ones of their ids.
std::vector<iff::IffChunk> mergedLayout(const std::vector<iff::IffChunk>& stored,
                                        const std::vector<iff::IffChunk>& current) {
  // Current chunks come first, then the stored ones whose id is not among them: stored 1 and 2
  // with current 2 and 3 give current 2, current 3, stored 1. Chunks the front end does not supply
  // thus survive a save.
  std::vector<iff::IffChunk> merged = current;
  for (const iff::IffChunk& chunk : stored) {
    const bool replaced =
      std::any_of(current.begin(), current.end(), [&](const iff::IffChunk& c) { return c.id == chunk.id; });
    if (!replaced) merged.push_back(chunk);
  }
  return merged;
}

}  // namespace

void Program::loadStoredSettings() {
  std::vector<iff::IffChunk> chunks;
  // The chunks are taken over only when loading succeeds; otherwise the earlier ones stay.
  if (loadSettings(m_settingsDirs, m_settings, m_profileNames, &chunks)) m_layoutChunks = std::move(chunks);
  if (m_settings.cutLongStrings != 0) cutLongTextsOfEveryRow(m_list);
  m_frontEnd.applySettings(m_settings);
}

void Program::writeSettings(std::span<const std::string> profileList, StoreMode mode) {
  m_layoutChunks = mergedLayout(m_layoutChunks, m_frontEnd.currentLayout(m_settings));
  (void)pullvex::storeSettings(m_settingsDirs, m_settings, profileList, mode, m_layoutChunks);
}

void Program::storeLayout() {
  // A copy, so that nothing done to it for the layout reaches the running settings.
  ProgramSettings now = m_settings;
  const std::vector<iff::IffChunk> layout = m_frontEnd.currentLayout(now);
  storeLayoutInto(m_settingsDirs, now, layout);
}

void Program::switchSpeedLimit(bool on) {
  m_settings.speedLimitOn = on ? 1 : 0;
  // The running workers get the change at once, before the files are touched.
  if (m_launcher) m_launcher->reshareRates();
  // Each drawer is read, changed in this one field and written back by itself. If the two hold
  // different update frequencies, both keep their own, and other unsaved changes in m_settings are
  // not written along.
  for (const std::string& dir : {m_settingsDirs.env, m_settingsDirs.envarc}) {
    if (dir.empty()) continue;
    const SettingsDirs one{dir, ""};
    ProgramSettings stored;
    ProfileNameTable names;
    std::vector<iff::IffChunk> chunks;
    // A drawer whose settings cannot be loaded is left as it is, not filled with initial values.
    if (!loadSettings(one, stored, names, &chunks)) continue;
    stored.speedLimitOn = m_settings.speedLimitOn;
    (void)pullvex::storeSettings(one, stored, names.names(), StoreMode::use, chunks);
  }
}

void Program::setRowSpeedLimit(std::span<const RowId> rows, std::int32_t bytesPerSecond) {
  for (const RowId row : rows) {
    DownloadEntry* entry = m_list.entry(row);
    // Child rows and ids without an entry are passed over, and a negative limit becomes 0.
    if (entry && m_list.parentOf(row) == noRow) entry->rateLimit = std::max(bytesPerSecond, 0);
  }
  // Once after the loop, so many selected rows cost a single new sharing.
  if (m_launcher) m_launcher->reshareRates();
}

void Program::storeSettings(std::span<const std::string> profileList, StoreMode mode) {
  writeSettings(profileList, mode);
  // Reads back what was written, so the running program works with what the files give; the timer
  // then takes up a changed interval.
  loadStoredSettings();
  armRefreshTimer();
}

bool Program::saveListReporting(ErrorReporter& errors) {
  if (!m_engine) return false;
  const std::int64_t now = m_clock.nowMilliseconds();
  if (m_damagedListInPlace) {
    // If the damaged file cannot be put aside, nothing is written over it. The flag stays set, so
    // the next save tries again.
    if (!keepDamagedUrlList(m_messages, errors)) {
      m_autosave.markAttempt(now);
      return false;
    }
    m_damagedListInPlace = false;
  }
  traceStep("save-list");
  const UrlListStatus saved = saveUrlList(m_list, m_messages, errors);
  traceStep("saved-list");
  if (saved != UrlListStatus::ok) {
    // Records only the attempt, not the list as saved, so its changes remain to be written.
    m_autosave.markAttempt(now);
    return false;
  }
  m_autosave.markSaved(m_list, now);
  return true;
}

// Reports to the engine's error window directly, so a failure shows even if an autosave has
// already reported one.
bool Program::saveList() { return m_engine && saveListReporting(m_engine->errors); }

void Program::autosaveListIfDue() {
  if (m_engine && m_autosave.saveDue(m_list, m_clock.nowMilliseconds())) saveListNow();
}

void Program::saveListNow() {
  if (!m_engine) return;
  FirstErrorOnly errors(m_engine->errors, m_autosaveFailureShown);
  // A success ends the run of failures: three failed saves show one window, and a failure after a
  // good save shows a new one.
  if (saveListReporting(errors)) m_autosaveFailureShown = false;
}

void Program::startQueue() {
  if (m_queue) guarded(*this, kLoopOutOfMemory, [this] { m_queue->start(); });
}

void Program::stopQueue() {
  if (m_queue) m_queue->stop();
}

void Program::checkClipboard() {
  for (ProgramExtension* extension : m_extensions) extension->checkClipboard(*this);
}

int Program::shutDown() {
  // The window's place and the list's columns are kept for the next start.
  if (m_applicationCreated && m_engine) storeLayout();
  m_frontEnd.closeMainWindow();                           // 1
  // Has to come before the port is closed below, while replies can still be sent.
  if (m_reportPort) m_reportPort->replyAllUnprocessed();  // 2
  m_refresh.stop();                                       // 3
  m_frontEnd.stopSecondTimer();                           // 4
  // The descriptors are no longer watched before their owners close them, so no handler runs on a
  // closed one.
  m_frontEnd.stopWatching();
  m_reportPort.reset();  // 5
  // Workers of this session end with it; the queue keeps their downloads for a
  // later Start.
  if (m_launcher) m_launcher->registry().stopAll(m_options.workerGrace);
  if (m_launcher) m_launcher->joinWaitingDownloads();
  // After the workers have ended, so the file holds their last state, and before releaseAll, which
  // drops the engine and empties the list.
  saveList();  // 6
  releaseAll();
  return kExitOk;
}

int Program::fatalExit(std::string_view message) {
  // The list is not saved: a half-built or damaged state must not replace the file.
  m_frontEnd.stopWatching();
  m_reportPort.reset();
  m_refresh.stop();
  m_frontEnd.stopSecondTimer();
  if (m_launcher) m_launcher->registry().stopAll(m_options.workerGrace);
  // Copied because the view may point into the message texts, which releaseAll closes.
  const std::string text(message);
  releaseAll();
  writeToStdout(text);
  return kExitFatal;
}

void Program::releaseAll() {
  if (m_released) return;
  // Set before the work, so that a second call, such as the destructor's after shutDown, returns
  // at once.
  m_released = true;
  // First of all, because the extensions still use the list and the front end while they stop.
  for (ProgramExtension* extension : m_extensions) extension->stopWatching(*this);  // 7
  m_reportPort.reset();
  m_checksums.reset();
  // Cut before the queue is destroyed, as the launcher and the engine live a little longer.
  if (m_engine) m_engine->workerEnds = nullptr;
  m_queue.reset();
  m_queueStarter.reset();
  m_launcher.reset();
  m_engine.reset();
  // The engine was built over the windows, so they go only after it.
  if (m_applicationCreated) m_frontEnd.disposeApplication();  // 8
  m_applicationCreated = false;
  m_list.clear();
  m_signals.reset();
  // Late in the order, so another copy can start only once this one has finished with the list
  // file and its workers.
  m_instanceLock.release();
  closeMessages(m_messages);  // 15
}

}  // namespace pullvex
