// SPDX-License-Identifier: GPL-3.0-or-later
// The program's frame without the toolkit: the program-wide state, the start-up steps
// in their order, what the event loop calls for each of its sources, the shutdown in
// its order and the fatal exit. The Qt side (app/qt_front_end.h) implements
// ProgramFrontEnd and owns the loop itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/download_list.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/engine_views.h"
#include "platform/instance_lock.h"
#include "platform/program_layout.h"
#include "queue/queue_autosave.h"
#include "queue/queue_runner.h"
#include "queue/queue_schedule.h"
#include "queue/refresh_cycle.h"
#include "app/settings_file.h"
#include "app/signal_pipe.h"

namespace pullvex {

class ErrorReporter;
class Program;
class ReportPort;
class ChecksumWatch;
class WorkerLauncher;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFatal = 20;
inline constexpr std::string_view kNoDisplayMessage =
  "Pullvex needs a graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set "
  "(QT_QPA_PLATFORM=offscreen runs it without one).\n";

// The windows' side of the engine, as the application object provides it.
struct WindowSet {
  MainWindowView* mainWindow = nullptr;
  SegmentWarningRequester* segmentWarning = nullptr;
  UrlDialogOpener* urlDialog = nullptr;
  ErrorReporter* errors = nullptr;
  QueueView* queueView = nullptr;  // may be absent
};

// What the toolkit side does for the frame. Calls come in the order of the start-up
// and shutdown steps.
class ProgramFrontEnd : public RefreshTimer {
 public:
  ~ProgramFrontEnd() override = default;

  // Start-up step 10: the application object with its main window (not yet shown).
  // Empty when it cannot be created.
  virtual std::optional<WindowSet> createApplication(Program& program) = 0;
  // Calls onReadable from the loop whenever fd is readable, until stopWatching.
  virtual void watchFd(int fd, std::function<void()> onReadable) = 0;
  // The display side of loading the settings: hide flags, toolbar look, pens.
  virtual void applySettings(const ProgramSettings& settings) = 0;
  // The stored layout, once at start-up: the main window's place and size (settings)
  // and the layout chunks of Main.cfg ("NL01", the list's column widths).
  virtual void applyLayout(const ProgramSettings& settings, std::span<const iff::IffChunk> chunks) {
    (void)settings;
    (void)chunks;
  }
  // The layout as it is now: the window's place into settings, the chunks returned.
  [[nodiscard]] virtual std::vector<iff::IffChunk> currentLayout(ProgramSettings& settings) {
    (void)settings;
    return {};
  }
  // The one-second timer; the one-shot refresh timer comes from RefreshTimer.
  virtual void startSecondTimer() = 0;
  virtual void stopSecondTimer() = 0;
  // Step 18 and shutdown step 1.
  virtual void openMainWindow() = 0;
  virtual void closeMainWindow() = 0;
  // Shows the main window in front and gives it the focus, for a second start of the
  // program. activationToken is the launcher's token of that start (XDG_ACTIVATION_TOKEN
  // or DESKTOP_STARTUP_ID), empty when it had none.
  virtual void raiseMainWindow(const std::string& activationToken) { (void)activationToken; }
  // The schedule's queue has run to its end and the machine is to sleep: asks the user
  // first, and suspends only on a yes.
  virtual void offerSuspend() {}
  // Ends the event loop after the current event.
  virtual void quitLoop() = 0;
  // Shutdown: stop watching every fd, then dispose of the application object and
  // its windows.
  virtual void stopWatching() = 0;
  virtual void disposeApplication() = 0;
};

// The hooks of the automation pieces (clipboard watch, scripting port, update check),
// called at their places in the start-up and the shutdown. Each may watch fds of its
// own through program.frontEnd().watchFd.
class ProgramExtension {
 public:
  virtual ~ProgramExtension() = default;
  // Start-up step 12, after the report port: the clipboard watch, the scripting port.
  virtual void startWatching(Program& program) { (void)program; }
  // Start-up step 14, after the stored settings: the update check (when enabled).
  virtual void afterSettingsLoaded(Program& program) { (void)program; }
  // SIGUSR1: look at the clipboard for a URL.
  virtual void checkClipboard(Program& program) { (void)program; }
  // Shutdown step 7 (and the fatal exit): remove the watches, close the ports.
  virtual void stopWatching(Program& program) { (void)program; }
};

struct ProgramOptions {
  std::filesystem::path progDir;     // empty: the directory of the running program
  std::filesystem::path workerPath;  // empty: progDir/worker/wget
  std::chrono::milliseconds handshakeTimeout{10000};
  // How long running workers get to end after SIGINT when the program quits.
  std::chrono::milliseconds workerGrace{2000};
  // The queue's first wait before a retry (doubled for each further one).
  std::chrono::milliseconds firstRetryDelay = kFirstRetryDelay;
  // The wall clock of the queue's schedule; empty: the system's local time.
  std::function<LocalMinute()> localTime;
};

// Where the start-up ended.
struct StartupOutcome {
  bool running = false;    // the loop may run
  int exitCode = kExitOk;  // when not running
};

class Program {
 public:
  Program(ProgramFrontEnd& frontEnd, ProgramOptions options);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The start-up steps in order; on failure the fatal exit has already run.
  [[nodiscard]] StartupOutcome startUp();

  // Event-loop sources.
  void onSignals();
  void onReportPort();
  void onEndedWorkers();
  void onHandshakes();
  void onRefreshTimer();
  void onSecondTimer();
  // "Quit", the main window's close button, SIGINT and SIGTERM.
  void requestQuit();

  // After the loop: the shutdown steps; returns the exit code (0).
  [[nodiscard]] int shutDown();
  // Writes message to standard output, releases everything without saving the
  // list, returns kExitFatal for main to return.
  [[nodiscard]] int fatalExit(std::string_view message);

  // Arms the refresh timer unless it is armed or the list updates in real time.
  void armRefreshTimer();
  void refreshListIfNeeded();
  [[nodiscard]] bool refreshPending() const { return m_refresh.refreshPending(); }

  // Loads ENV:Pullvex/Main.cfg into the settings and the profile table and applies it.
  void loadStoredSettings();
  // The preferences' "Use" and "Save": stores, loads again, re-arms the refresh.
  void storeSettings(std::span<const std::string> profileList, StoreMode mode);
  // Only the writing part of it (the preferences window does the rest itself).
  void writeSettings(std::span<const std::string> profileList, StoreMode mode);

  // "Save list" and the save at quit: a failure is shown every time.
  // False when it could not be written (the user has been told why).
  bool saveList();
  // The layout alone (window place and size, column widths) into the Main.cfg of ENV:
  // and ENVARC:, where each exists; their other settings stay as they are.
  void storeLayout();
  // The save shortly after a change of the queue (from the one-second timer): only the
  // first of a run of failures is shown.
  void autosaveListIfDue();
  // The queue's schedule, from the one-second timer.
  void followSchedule();
  // Rows added from outside (the scripting port, the browser host) are saved at once,
  // so that the caller is answered only when the file holds them; failures as for the
  // autosave.
  void saveListNow();
  void checkClipboard();
  // The status bar's switch of the limit for all downloads together: in effect within
  // the running downloads at once, and kept in Main.cfg.
  void switchSpeedLimit(bool on);
  // The rows' own speed limit (bytes a second over all their segments, 0: the
  // profile's); segment rows are left alone.
  void setRowSpeedLimit(std::span<const RowId> rows, std::int32_t bytesPerSecond);

  // Program-wide state, for the windows.
  [[nodiscard]] MessageTable& messages() { return m_messages; }
  [[nodiscard]] DownloadList& list() { return m_list; }
  [[nodiscard]] ProgramSettings& settings() { return m_settings; }
  [[nodiscard]] ProfileNameTable& profileNames() { return m_profileNames; }
  [[nodiscard]] const SettingsDirs& settingsDirs() const { return m_settingsDirs; }
  [[nodiscard]] const std::filesystem::path& progDir() const { return m_progDir; }
  // Where the worker, the images and the catalogs are, found from progDir.
  [[nodiscard]] const ProgramLayout& layout() const { return m_layout; }
  // Valid from start-up step 10 on.
  [[nodiscard]] Engine* engine() { return m_engine.get(); }
  [[nodiscard]] WorkerLauncher* launcher() { return m_launcher.get(); }
  [[nodiscard]] ReportPort* reportPort() { return m_reportPort.get(); }
  [[nodiscard]] QueueRunner* queue() { return m_queue.get(); }
  // "Start queue" and "Stop queue" (menu, toolbar, scripting).
  void startQueue();
  void stopQueue();
  [[nodiscard]] bool quitRequested() const { return m_quitRequested; }

  // Before startUp; called in the order added. The program does not own them.
  void addExtension(ProgramExtension* extension) { m_extensions.push_back(extension); }
  // The same for one the program keeps until it is destroyed.
  void adoptExtension(std::unique_ptr<ProgramExtension> extension) {
    m_extensions.push_back(extension.get());
    m_ownedExtensions.push_back(std::move(extension));
  }
  [[nodiscard]] ProgramFrontEnd& frontEnd() { return m_frontEnd; }

  // A std::bad_alloc inside the loop: remember the message and end the loop; main
  // then calls fatalExit with it.
  void outOfMemory(std::string_view message);
  [[nodiscard]] const std::optional<std::string>& pendingFatalMessage() const { return m_fatalMessage; }

 private:
  void prepareProgram();
  // Each gives the fatal message when the start-up cannot go on.
  [[nodiscard]] std::optional<std::string> createApplicationObject();
  [[nodiscard]] std::optional<std::string> openPorts();
  void loadStoredState();
  [[nodiscard]] bool buildEngine(const WindowSet& windows);
  void releaseAll();
  [[nodiscard]] bool saveListReporting(ErrorReporter& errors);

  ProgramFrontEnd& m_frontEnd;
  ProgramOptions m_options;
  std::filesystem::path m_progDir;
  ProgramLayout m_layout;
  SettingsDirs m_settingsDirs;
  MessageTable m_messages;
  ProgramSettings m_settings;
  ProfileNameTable m_profileNames;
  std::unique_ptr<SignalPipe> m_signals;
  InstanceLock m_instanceLock;
  SteadyEngineClock m_clock;
  DownloadList m_list;
  std::unique_ptr<Engine> m_engine;
  std::unique_ptr<WorkerLauncher> m_launcher;
  std::unique_ptr<ChecksumWatch> m_checksums;
  std::unique_ptr<LauncherQueueStarter> m_queueStarter;
  std::unique_ptr<QueueRunner> m_queue;
  std::unique_ptr<ReportPort> m_reportPort;
  std::vector<std::unique_ptr<ProgramExtension>> m_ownedExtensions;
  std::vector<ProgramExtension*> m_extensions;
  NumberSeparators m_locale;
  std::optional<std::string> m_fatalMessage;
  bool m_applicationCreated = false;
  RefreshCycle m_refresh;
  // Layout chunks of the settings file, carried into every file written.
  std::vector<iff::IffChunk> m_layoutChunks;
  QueueAutosave m_autosave;
  ScheduleWatch m_schedule;
  QueueEndWatch m_queueEnd;
  bool m_autosaveFailureShown = false;
  bool m_quitRequested = false;
  // The queue file was damaged and no copy of it could be kept: it is not replaced
  // until one is.
  bool m_damagedListInPlace = false;
  bool m_released = false;
};

// True when Qt can reach a display or was told which platform to use.
[[nodiscard]] bool displayAvailable();

}  // namespace pullvex
