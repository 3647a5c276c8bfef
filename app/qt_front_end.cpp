// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qt_front_end.h"
#include "app/machine_suspend.h"
#include "app/window_activation.h"
#include "ui/suspend_question.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <QClipboard>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QSocketNotifier>
#include <QString>
#include <QThread>
#include <QTranslator>

#include "core/download_list.h"
#include "core/message_table.h"
#include "engine/rate_sampler.h"
#include "engine/worker_launcher.h"
#include "platform/step_trace.h"
#include "pullvex_config.h"
#include "queue/queue_commands.h"
#include "app/loop_stall_probe.h"
#include "ui/about_window.h"
#include "core/message_ids.h"
#include "ui/application_views.h"
#include "ui/error_windows.h"
#include "ui/main_window.h"
#include "ui/prefs_window.h"
#include "ui/segment_warning.h"
#include "ui/ui_text.h"
#include "ui/url_dialog.h"

namespace pullvex {
namespace {

// Puts a Qt application around a Program. createApplication builds the application object, the two
// timers and the windows, and wires the windows' commands and the timers to the Program through
// callbacks; watchFd does the same for file descriptors. The callbacks refer to the Program, so it
// must outlive the windows, timers and notifiers. Methods that need the windows or a timer test
// the pointer first and do nothing before createApplication or after disposeApplication. The
// stored layout travels the other way, between the windows on one side and the settings and the
// "NL" chunks on the other.
QtMessageHandler g_previousHandler = nullptr;

// Qt ends a fatal message with abort(). Pullvex ends through its fatal exit instead:
// one clear line on standard output and exit code 20 (the kernel drops the instance
// lock; the list is not saved, as on every fatal exit).
void endFatalMessagesCleanly(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // The earlier handler sees every message first, fatal ones included, so ordinary warnings keep
  // going where they went before.
  if (g_previousHandler)
    g_previousHandler(type, context, message);
  else
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
  if (type != QtFatalMsg) return;
  // A variable that is set but empty counts as unset: with WAYLAND_DISPLAY="" and DISPLAY=":0" the
  // line names ":0".
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (!display || !*display) display = std::getenv("DISPLAY");
  const QString firstLine = message.section(QLatin1Char('\n'), 0, 0);
  std::printf("Pullvex could not open its windows on the display \"%s\": %s\n", display ? display : "",
              firstLine.toLocal8Bit().constData());
  // std::_Exit runs no destructors and need not flush stdio, so without this the line could be
  // lost when standard output is a pipe or a file.
  std::fflush(stdout);
  std::_Exit(kExitFatal);
}

}  // namespace

// The queue's state on the main window's button, menu and status line.
class MainWindowQueueView final : public QueueView {
 public:
  explicit MainWindowQueueView(MainWindow& window) : m_window(window) {}
  void showQueueState(bool running, const std::string& status) override {
    m_window.showQueueState(running, toQString(status));
  }

 private:
  MainWindow& m_window;
};

PullvexApplication::PullvexApplication(int& argc, char** argv) : QApplication(argc, argv) {}

namespace {

// Decides which events notify records as input: keys, shortcuts, mouse buttons and context menus.
// Mouse moves and the wheel are left out.
bool isUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

int currentLoopLevel() { return QThread::currentThread()->loopLevel(); }

}  // namespace

// Keeps a stack of the loop levels at which input events are being delivered; a push here is
// matched by a pop on the normal return and on the std::bad_alloc path. The exception is caught at
// this point because it must not travel through Qt's own event loop; outOfMemory keeps the message
// and ends the loop, and the event counts as not handled.
bool PullvexApplication::notify(QObject* receiver, QEvent* event) {
  const bool input = isUserInput(event->type());
  if (input) m_inputLoopLevels.push_back(currentLoopLevel());
  try {
    const bool handled = QApplication::notify(receiver, event);
    if (input) m_inputLoopLevels.pop_back();
    return handled;
  } catch (const std::bad_alloc&) {
    if (input) m_inputLoopLevels.pop_back();
    if (m_program) m_program->outOfMemory("Not enough memory\n");
    return false;
  }
}

// True only when the innermost input event belongs to the loop running now. For example, a click
// delivered at level 1 opens a dialog whose own loop runs at level 2: an event that is not input
// arriving there compares 1 with 2 and gives false, although the click has not returned yet.
bool PullvexApplication::handlingUserInput() const {
  return !m_inputLoopLevels.empty() && m_inputLoopLevels.back() == currentLoopLevel();
}

// Ownership of the clipboard answers first; failing that, a change seen while an input event is
// being handled counts as Pullvex's own. The cast gives null when the application object is of
// another class, and then only ownership decides.
bool clipboardChangedByPullvex() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard != nullptr && clipboard->ownsClipboard()) return true;
  const auto* app = dynamic_cast<const PullvexApplication*>(QCoreApplication::instance());
  return app != nullptr && app->handlingUserInput();
}

QtFrontEnd::QtFrontEnd(int& argc, char** argv) : m_argc(argc), m_argv(argv) {}

// Both steps can follow an earlier shutdown: they then find an empty notifier list and null
// pointers.
QtFrontEnd::~QtFrontEnd() {
  stopWatching();
  disposeApplication();
}

// Qt's own texts (the buttons of the standard dialogs, the file dialog) in the language
// the message catalog was chosen for; English needs none.
void QtFrontEnd::loadQtTranslations(const std::string& language) {
  // The first translator loaded stays for the life of the application object; later calls return
  // here.
  if (language.empty() || m_qtTranslator) return;
  auto translator = std::make_unique<QTranslator>();
  const QString name = QStringLiteral("qtbase_") + QString::fromStdString(language);
  // A missing file is no error: Qt's own texts simply stay English.
  if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return;
  // Qt does not take ownership of an installed translator, so m_qtTranslator must keep it alive
  // while it is in use.
  QCoreApplication::installTranslator(translator.get());
  m_qtTranslator = std::move(translator);
}

// The pointers in the returned WindowSet belong to m_views and m_queueView and are valid only
// until disposeApplication.
std::optional<WindowSet> QtFrontEnd::createApplication(Program& program) {
  m_program = &program;
  // An application object that exists already is used as it is; m_app then stays null and
  // disposeApplication leaves that object alone.
  if (!QCoreApplication::instance()) {
    // The handler must be in place before the application object is constructed, because a display
    // that cannot be opened is a fatal message inside that constructor. The test keeps a second
    // creation from storing the handler as its own predecessor, which would make it call itself
    // without end.
    if (!g_previousHandler) g_previousHandler = qInstallMessageHandler(endFatalMessagesCleanly);
    m_app = std::make_unique<PullvexApplication>(m_argc, m_argv);
    m_app->setProgram(&program);
    // QApplication set the user's numeric locale; the program parses and prints
    // numbers in the C locale and formats them for display itself.
    std::setlocale(LC_NUMERIC, "C");
  }
  QApplication::setApplicationName(QStringLiteral("Pullvex"));
  QApplication::setApplicationVersion(QStringLiteral(PULLVEX_VERSION));
  // The desktop id of the menu entry, so that docks group the window with its launcher
  // (the app id under Wayland; docks under X11 match it against WM_CLASS too).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.pullvex.Pullvex"));
  // Hiding or closing the last window must not end the loop by itself; quitLoop does that.
  QApplication::setQuitOnLastWindowClosed(false);
  loadQtTranslations(program.messages().language());

  m_refreshTimer = std::make_unique<QTimer>();
  m_refreshTimer->setSingleShot(true);
  m_refreshTimer->setTimerType(Qt::PreciseTimer);
  QObject::connect(m_refreshTimer.get(), &QTimer::timeout, this, [&program] { program.onRefreshTimer(); });
  m_secondTimer = std::make_unique<QTimer>();
  // Single shot too: each startSecondTimer gives one tick, so a slow tick delays the next one
  // instead of overlapping it.
  m_secondTimer->setSingleShot(true);
  QObject::connect(m_secondTimer.get(), &QTimer::timeout, this, [&program] { program.onSecondTimer(); });

  ApplicationServices services;
  services.loadStoredSettings = [&program] { program.loadStoredSettings(); };
  // The preferences window loads the file again and re-arms the timer itself.
  services.storeSettings = [&program](bool save, const std::vector<std::string>& profileList) {
    program.writeSettings(profileList, save ? StoreMode::save : StoreMode::use);
  };
  services.armRefreshTimer = [&program] { program.armRefreshTimer(); };
  // The launcher is looked up at each call, not captured, because it may not exist yet when the
  // windows are built; until it does, a request is refused.
  services.addDownload = [&program](const DownloadRequest& request) {
    return program.launcher() ? program.launcher()->addDownload(request) : AddResult::refused;
  };
  m_views =
    std::make_unique<ApplicationViews>(program.list(), program.messages(), program.settings(), program.profileNames(),
                                       QString::fromStdString(program.layout().dataDir.string()), std::move(services));
  wireCommands(program);
  m_queueView = std::make_unique<MainWindowQueueView>(m_views->mainWindow());
  return WindowSet{&m_views->mainWindow(), &m_views->segmentWarning(), &m_views->urlDialogs(), &m_views->errors(),
                   m_queueView.get()};
}

namespace {

// Top-level rows that a worker serves, as the quit question counts them.
bool anyDownloadRunning(DownloadList& list) {
  for (const RowId row : list.children(noRow)) {
    const DownloadEntry* entry = list.entry(row);
    if (entry && entryRunning(*entry)) return true;
  }
  return false;
}

}  // namespace

// Runs inside createApplication, while the engine is still to be built from the returned
// WindowSet. That is why the commands ask the program for its engine or launcher each time they
// are called and do nothing when there is none.
void QtFrontEnd::wireCommands(Program& program) {
  MainWindowCommands commands;
  // Start, Stop and Delete act on every selected row.
  commands.startSelected = [this, &program] {
    if (!program.launcher()) return;
    for (const RowId row : m_views->mainWindow().selectedRows()) (void)program.launcher()->startDownload(row);
  };
  // With the question on, Delete of unfinished downloads asks what becomes of their files.
  commands.deleteSelected = [this, &program] {
    Engine* engine = program.engine();
    if (!engine) return;
    // One copy of the selection serves both the question and the deletion, so a selection that
    // changes in between cannot alter which rows go.
    const std::vector<RowId> rows = m_views->mainWindow().selectedRows();
    bool withFiles = false;
    // With the question switched off the list stays empty, nothing is asked and withFiles remains
    // false.
    const std::vector<std::string> files =
      program.settings().askBeforeDelete != 0 ? partialFilesOf(*engine, rows) : std::vector<std::string>{};
    if (!files.empty()) {
      const auto answer = m_views->mainWindow().askAboutPartialFiles(files);
      if (answer == MainWindow::PartialFilesAnswer::cancel) return;
      withFiles = answer == MainWindow::PartialFilesAnswer::deleteThem;
    }
    deleteRows(*engine, rows, withFiles);
  };
  commands.stopSelected = [this, &program] {
    if (program.engine()) stopRows(*program.engine(), m_views->mainWindow().selectedRows());
  };
  commands.removeFinished = [&program] {
    if (program.engine()) removeFinishedRows(*program.engine());
  };
  commands.cloneSelected = [&program] {
    if (program.engine()) cloneOrEdit(*program.engine(), false);
  };
  commands.editSelected = [&program] {
    if (program.engine()) cloneOrEdit(*program.engine(), true);
  };
  commands.saveList = [this, &program] {
    // Only success gets a note here; saveList has already told the user about a failure.
    if (program.saveList()) m_views->mainWindow().showNote(toQString(program.messages().text(msg::listDownloadsSaved)));
  };
  commands.startQueue = [&program] { program.startQueue(); };
  commands.stopQueue = [&program] { program.stopQueue(); };
  commands.switchSpeedLimit = [&program](bool on) { program.switchSpeedLimit(on); };
  commands.setRowSpeedLimit = [&program](const std::vector<RowId>& rows, std::int32_t bytesPerSecond) {
    program.setRowSpeedLimit(rows, bytesPerSecond);
  };
  // Quit stops the running workers (the shutdown does); with the question on, the user
  // says so first.
  commands.quit = [this, &program] {
    // The question comes last, so it appears only when the setting is on and a download is
    // running.
    if (program.settings().askBeforeQuit != 0 && anyDownloadRunning(program.list()) &&
        !m_views->mainWindow().confirmQuitWithRunningDownloads())
      return;
    program.requestQuit();
  };
  commands.activeRowChanged = [&program](RowId row) {
    Engine* engine = program.engine();
    if (!engine) return;
    // A row without an entry clears the panel, so it does not go on showing the previous download.
    if (const DownloadEntry* entry = program.list().entry(row))
      showSelectedEntry(*engine, *entry);
    else
      clearInformationPanel(*engine);
  };
  m_views->setCommands(std::move(commands));
}

void QtFrontEnd::watchFd(int fd, std::function<void()> onReadable) {
  if (fd < 0) return;
  auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  // The notifier fires again for as long as data is waiting, so the callback has to read from the
  // descriptor or the loop keeps calling it.
  QObject::connect(notifier.get(), &QSocketNotifier::activated, this,
                   [callback = std::move(onReadable)] { callback(); });
  m_notifiers.push_back(std::move(notifier));
}

void QtFrontEnd::applySettings(const ProgramSettings& settings) {
  if (m_views) m_views->mainWindow().applySettings(settings);
}

namespace {

// "NL01": the widths the user gave the list's columns, 0 for an automatic one, each as
// 4 big-endian bytes.
constexpr std::string_view kListLayoutId = "NL01";
// "NL03": the profile list's chosen row, 4 big-endian bytes.
constexpr std::string_view kProfileLayoutId = "NL03";

// Writes the highest byte first: row 5 becomes 00 00 00 05, row 258 becomes 00 00 01 02.
iff::IffChunk rowChunk(std::string_view id, int row) {
  iff::IffChunk chunk;
  chunk.id = std::string(id);
  const auto value = static_cast<std::uint32_t>(row);
  for (const int shift : {24, 16, 8, 0}) chunk.data.push_back(static_cast<std::uint8_t>(value >> shift));
  return chunk;
}

// Takes the first chunk with this id, at least 4 bytes and a value from 0 to 199. A chunk that
// fails a test is passed over and the search goes on; with none left the caller keeps its current
// row.
std::optional<int> rowOf(std::span<const iff::IffChunk> chunks, std::string_view id) {
  for (const iff::IffChunk& chunk : chunks) {
    if (chunk.id == id && chunk.data.size() >= 4) {
      const auto value = static_cast<std::int32_t>(iff::chunkU32(chunk));
      if (value >= 0 && value < 200) return value;
    }
  }
  return std::nullopt;
}

// The chunk has no count or column names, only the widths in column order, so listLayoutOf relies
// on the same order and number of columns. A negative width is written as 0, automatic.
iff::IffChunk listLayoutChunk(const ColumnWidths& widths) {
  iff::IffChunk chunk;
  chunk.id = std::string(kListLayoutId);
  for (const int width : widths) {
    const auto value = static_cast<std::uint32_t>(std::max(width, 0));
    for (const int shift : {24, 16, 8, 0}) chunk.data.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return chunk;
}

std::optional<ColumnWidths> listLayoutOf(std::span<const iff::IffChunk> chunks) {
  for (const iff::IffChunk& chunk : chunks) {
    // A chunk too short for all columns is skipped whole rather than applied in part; extra bytes
    // at the end of a longer one are ignored.
    if (chunk.id != kListLayoutId || chunk.data.size() < 4 * std::tuple_size_v<ColumnWidths>) continue;
    ColumnWidths widths{};
    for (std::size_t i = 0; i < widths.size(); ++i) {
      std::uint32_t value = 0;
      // For the bytes 00 00 01 2C the value goes 0, 0, 1 and then 1 * 256 + 44 = 300.
      for (std::size_t b = 0; b < 4; ++b) value = (value << 8) | chunk.data[4 * i + b];
      widths[i] = value > 100000 ? 0 : static_cast<int>(value);  // a damaged width is no width
    }
    return widths;
  }
  return std::nullopt;
}

}  // namespace

void QtFrontEnd::applyLayout(const ProgramSettings& settings, std::span<const iff::IffChunk> chunks) {
  if (!m_views) return;
  MainWindow& window = m_views->mainWindow();
  // A width or height of 0 means that no place is stored, and the window keeps its own size,
  // position and state.
  if (settings.windowWidth > 0 && settings.windowHeight > 0) {
    const QRect wanted(settings.windowX, settings.windowY, settings.windowWidth, settings.windowHeight);
    // A place on no screen any more (another monitor, a smaller one) is not taken.
    const QScreen* screen = QGuiApplication::screenAt(wanted.center());
    // The centre picks the screen, and what sticks out is cut off: 800 wide at x 1400 has its
    // centre near 1799, so on a screen whose usable area is 1920 wide it opens 520 wide.
    if (screen != nullptr)
      window.setGeometry(wanted.intersected(screen->availableGeometry()));
    else
      window.resize(settings.windowWidth, settings.windowHeight);
    // Set after the geometry, so that leaving the maximized state has the stored place to return
    // to.
    if (settings.windowMaximized != 0) window.setWindowState(window.windowState() | Qt::WindowMaximized);
  }
  if (const std::optional<ColumnWidths> widths = listLayoutOf(chunks)) window.setUserColumnWidths(*widths);
  if (const std::optional<int> row = rowOf(chunks, kProfileLayoutId)) m_views->prefs().setProfileRow(*row);
}

std::vector<iff::IffChunk> QtFrontEnd::currentLayout(ProgramSettings& settings) {
  if (!m_views) return {};
  const MainWindow& window = m_views->mainWindow();
  // For a maximized window the geometry it had before is stored, otherwise the full-screen size
  // would become its normal size at the next start.
  const QRect place = window.isMaximized() ? window.normalGeometry() : window.geometry();
  settings.windowX = place.x();
  settings.windowY = place.y();
  settings.windowWidth = place.width();
  settings.windowHeight = place.height();
  settings.windowMaximized = window.isMaximized() ? 1 : 0;
  std::vector<iff::IffChunk> layout{listLayoutChunk(window.userColumnWidths())};
  // A negative row means there is no choice to keep, so no "NL03" chunk is written.
  if (const int row = m_views->prefs().profileRow(); row >= 0) layout.push_back(rowChunk(kProfileLayoutId, row));
  return layout;
}

void QtFrontEnd::startRefreshTimer(std::chrono::microseconds delay) {
  // The cast cuts off fractions of a millisecond: 16667 microseconds become 16 ms, and anything
  // below 1000 becomes 0, which fires as soon as the loop gets to it. Starting a running timer
  // sets its wait anew.
  if (m_refreshTimer) m_refreshTimer->start(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
}

void QtFrontEnd::stopRefreshTimer() {
  if (m_refreshTimer) m_refreshTimer->stop();
}

void QtFrontEnd::startSecondTimer() {
  if (m_secondTimer) m_secondTimer->start(std::chrono::seconds(1));
}

void QtFrontEnd::stopSecondTimer() {
  if (m_secondTimer) m_secondTimer->stop();
}

void QtFrontEnd::openMainWindow() {
  if (m_views) m_views->mainWindow().show();
}

void QtFrontEnd::raiseMainWindow(const std::string& activationToken) {
  if (m_views) activateWithToken(m_views->mainWindow(), activationToken);
}

void QtFrontEnd::offerSuspend() {
  if (!m_views || !m_program) return;
  askBeforeSuspend(m_program->messages(), &m_views->mainWindow(), [this](bool yes) {
    if (!yes) return;
    suspendMachine(QDBusConnection::systemBus(), [this](const std::string& error) {
      // Tested again because the windows may have been disposed of by the time the error is
      // reported.
      if (m_views && m_program)
        m_views->errors().showErrorWindow(m_program->messages().text(msg::machineCouldNotSuspended) + error);
    });
  });
}

void QtFrontEnd::closeMainWindow() {
  // Only hidden: the window object lives until disposeApplication, so currentLayout can still read
  // its place and column widths.
  if (m_views) m_views->mainWindow().hide();
}

void QtFrontEnd::quitLoop() {
  if (QCoreApplication::instance()) QCoreApplication::exit(0);
}

void QtFrontEnd::stopWatching() {
  // The notifiers go before their descriptors are closed, since Qt must not keep polling a number
  // that is closed or already reused.
  for (auto& notifier : m_notifiers) notifier->setEnabled(false);
  m_notifiers.clear();
}

// The order matters: m_queueView holds a reference to the main window and goes before m_views, and
// the widgets, timers and translator must be gone before the application object they depend on.
void QtFrontEnd::disposeApplication() {
  m_queueView.reset();
  m_views.reset();
  m_refreshTimer.reset();
  m_secondTimer.reset();
  m_qtTranslator.reset();
  m_app.reset();
}

MainWindow* QtFrontEnd::mainWindow() const { return m_views ? &m_views->mainWindow() : nullptr; }

UrlDialogs* QtFrontEnd::urlDialogs() const { return m_views ? &m_views->urlDialogs() : nullptr; }

int QtFrontEnd::exec() {
  if (!QCoreApplication::instance()) return 0;
  std::unique_ptr<LoopStallProbe> stallProbe;
  // The probe exists only while step tracing is on, and as a local it ends together with the loop.
  if (stepTraceOn()) stallProbe = std::make_unique<LoopStallProbe>(m_views ? &m_views->mainWindow() : nullptr);
  return QCoreApplication::exec();
}

}  // namespace pullvex
