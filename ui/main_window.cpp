// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include <sys/utsname.h>

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "core/download_entry.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/text_format.h"
#include "platform/file_note.h"
#include "ui/about_window.h"
#include "ui/download_list_delegate.h"
#include "ui/download_list_model.h"
#include "ui/readable_sizes.h"
#include "ui/dropped_url.h"
#include "ui/gauge_bar.h"
#include "ui/image_library.h"
#include "ui/speedometer.h"
#include "ui/ui_text.h"

namespace pullvex {
namespace {

// A label that acts on a mouse release over it, as the logo does.
class ClickableLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // May stay empty; a release then does nothing beyond what QLabel does.
  std::function<void()> onRelease;

 protected:
  // The position is checked because a widget keeps receiving the mouse while the button is held:
  // pressing on the label and letting go elsewhere does not trigger it.
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (onRelease && rect().contains(event->position().toPoint())) onRelease();
  }
};

QFrame* framedGroup(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  return frame;
}

// The command is a pointer to a member of MainWindowCommands, not a function. It is resolved
// against m_commands at the click, so the toolbar can be built before setCommands is called.
struct ToolbarButton {
  int message;
  const char* image;
  std::function<void()> MainWindowCommands::*command;
};

// The order is relied on in buildToolbar, which puts separators before positions 2, 4 and 6 and
// gives the new-item shortcuts to the first button. It also fixes the positions that toolbarAction
// takes.
const ToolbarButton kToolbarButtons[] = {
  {23, "add", &MainWindowCommands::add},
  {24, "del", &MainWindowCommands::deleteSelected},
  {25, "start", &MainWindowCommands::startSelected},
  {26, "stop", &MainWindowCommands::stopSelected},
  {27, "clone", &MainWindowCommands::cloneSelected},
  {28, "edit", &MainWindowCommands::editSelected},
  {30, "prefs", &MainWindowCommands::openPrefs},
  {29, "save", &MainWindowCommands::saveList},
};

// Splits at each newline and keeps empty lines. "a\nb" gives two lines, "a\n" gives "a" and an
// empty last line, and an empty log gives no line at all.
std::vector<std::string> splitLogLines(const std::string& log) {
  std::vector<std::string> lines;
  if (log.empty()) return lines;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.emplace_back(log, start, end - start);
  }
  lines.emplace_back(log, start);
  return lines;
}

// The folder a row's file is in, or its save directory while it has no file yet.
QString folderOf(const DownloadEntry& entry) {
  if (!entry.savedFile.empty()) return QFileInfo(toQString(entry.savedFile)).absolutePath();
  return toQString(entry.saveDir);
}

}  // namespace

// Column 0, the URL, gets the space the others leave, but no less than urlMinimum. With 900
// available and others adding up to 600 it gets 300; with others at 750 and a minimum of 200 it
// gets 200, and the list is wider than its view. A manual column takes its content value
// unchanged, so the caller has to put the user's width there.
ColumnWidths fitColumnWidths(const ColumnFit& fit) {
  ColumnWidths widths{};
  int others = 0;
  for (std::size_t column = 1; column < widths.size(); ++column) {
    widths[column] = fit.manual[column] ? fit.content[column]
                                        : std::max({fit.title[column], fit.content[column], fit.current[column]});
    others += widths[column];
  }
  widths[0] = fit.manual[0] ? fit.content[0] : std::max(fit.urlMinimum, fit.available - others);
  return widths;
}

// Reads the leading "major.minor" and ignores the rest: "6.1.0-18-amd64" gives 6 and 1 and is
// accepted, "6.0.3" and "5.15" are not, and a bare "7" counts as 7.0. A text that does not begin
// with a number gives false.
bool mottoShownForKernel(std::string_view release) {
  int major = 0;
  int minor = 0;
  const char* const end = release.data() + release.size();
  auto [afterMajor, majorError] = std::from_chars(release.data(), end, major);
  if (majorError != std::errc{}) return false;
  if (afterMajor != end && *afterMajor == '.') {
    const auto [afterMinor, minorError] = std::from_chars(afterMajor + 1, end, minor);
    if (minorError != std::errc{}) minor = 0;
    (void)afterMinor;
  }
  return major > 6 || (major == 6 && minor >= 1);
}

// A failing uname counts as no, so the motto stays hidden.
bool mottoShownOnThisKernel() {
  utsname names{};
  if (uname(&names) != 0) return false;
  return mottoShownForKernel(names.release);
}

// The order of the steps matters. The images exist before the model, which keeps a reference to
// them, and the model before buildUpperPart, which attaches the list view to it. The toolbar comes
// before setToolbarLook, which styles its buttons. The list, messages and settings are kept as
// references and read again later, so they must outlive the window.
MainWindow::MainWindow(DownloadList& list, const MessageTable& messages, const ProgramSettings& settings,
                       const QString& progDir, QWidget* parent)
    : QMainWindow(parent), m_list(list), m_messages(messages), m_settings(settings),
      m_images(std::make_unique<ImageLibrary>(progDir)), m_aboutText(buildAboutText(messages)) {
  setWindowTitle(QStringLiteral("Pullvex"));
  const QIcon programIcon = m_images->icon(QStringLiteral("pullvex"));
  setWindowIcon(programIcon);
  // The secondary windows take the program's icon from the application.
  if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(programIcon);
  setAcceptDrops(true);
  m_model = new DownloadListModel(m_list, m_messages, m_settings, *m_images, this);

  buildMenus();
  buildToolbar();
  m_splitter = new QSplitter(Qt::Vertical, this);
  m_splitter->setChildrenCollapsible(false);
  m_splitter->addWidget(buildUpperPart());
  m_splitter->addWidget(buildLowerPart());
  m_splitter->setStretchFactor(0, 3);
  m_splitter->setStretchFactor(1, 2);
  setCentralWidget(m_splitter);
  m_queueStatus = new QLabel(text(msg::queueStopped), this);
  m_queueStatus->setObjectName(QStringLiteral("queueStatus"));
  statusBar()->addWidget(m_queueStatus, 1);
  m_speedLimitSwitch = new QToolButton(this);
  m_speedLimitSwitch->setObjectName(QStringLiteral("speedLimitSwitch"));
  m_speedLimitSwitch->setCheckable(true);
  m_speedLimitSwitch->setAutoRaise(true);
  m_speedLimitSwitch->setToolTip(text(msg::speedLimitSwitchHelp));
  // The clicked signal comes from the user and not from setChecked, so showSpeedLimit can set the
  // button without starting the command again. Calling it after the command puts the button back
  // to what the settings say, even when no command is set or the command left the limit as it was.
  connect(m_speedLimitSwitch, &QToolButton::clicked, this, [this](bool on) {
    if (m_commands.switchSpeedLimit) m_commands.switchSpeedLimit(on);
    showSpeedLimit();
  });
  statusBar()->addPermanentWidget(m_speedLimitSwitch);
  showSpeedLimit();
  // A look to start with, icons with text below them, until applySettings brings the stored one.
  setToolbarLook(0, true, true);
  resize(900, 620);
}

// View and model are deleted here instead of being left to Qt's parent-child cleanup, which would
// run after this class's own members, the image library among them, are gone. Setting m_listView
// to null first also switches off the checks in eventFilter.
MainWindow::~MainWindow() {
  // The model stops observing the list before the list view goes. The view's viewport
  // still sends events while the view is being destroyed: unhook the filter first.
  QTreeView* view = std::exchange(m_listView, nullptr);
  view->viewport()->removeEventFilter(this);
  view->removeEventFilter(this);
  delete view;
  // The model goes after the view that reads from it. Its destructor unregisters it from the
  // download list.
  delete m_model;
  m_model = nullptr;
}

QString MainWindow::text(int id) const { return messageText(m_messages, id); }

// Commands may be unset, and calling an empty std::function throws, so menu items and buttons go
// through here.
void MainWindow::run(const std::function<void()>& command) const {
  if (command) command();
}

// Can be called at any time after construction: menus, buttons and events look into m_commands
// when they fire. The whole set is replaced, so a command missing from the new one is gone.
void MainWindow::setCommands(MainWindowCommands commands) { m_commands = std::move(commands); }

// A fallback: dropEvent uses it when the commands have no fileDropped.
void MainWindow::setFileDropHandler(std::function<void(const std::string& path)> handler) {
  m_fileDropHandler = std::move(handler);
}

// Without this handler web links are not accepted: dragEnterEvent and dropEvent both ask for it
// before they look for a link.
void MainWindow::setUrlDropHandler(std::function<void(const std::string& url)> handler) {
  m_urlDropHandler = std::move(handler);
}

void MainWindow::buildMenus() {
  QMenu* project = menuBar()->addMenu(withShortcut(text(msg::project), QLatin1Char('P')));
  // Ctrl+A selects every row, as in every list of the desktop.
  QAction* selectAll = new QAction(this);
  selectAll->setShortcut(QKeySequence::SelectAll);
  selectAll->setShortcutContext(Qt::WindowShortcut);
  // The list view does not exist yet when the menus are built. The lambda reads m_listView when
  // the shortcut is used, not now.
  connect(selectAll, &QAction::triggered, this, [this] { m_listView->selectAll(); });
  addAction(selectAll);
  project->addAction(text(msg::removeFinishedRows), this, [this] { run(m_commands.removeFinished); });
  project->addSeparator();
  m_startQueueItem = project->addAction(text(msg::startQueue), this, [this] { run(m_commands.startQueue); });
  m_stopQueueItem = project->addAction(text(msg::stopQueue), this, [this] { run(m_commands.stopQueue); });
  // Matches the stopped queue that the status bar announces at the start. From then on
  // showQueueState keeps the two items opposite to each other.
  m_stopQueueItem->setEnabled(false);
  project->addSeparator();
  QAction* quit = project->addAction(text(msg::quit), this, [this] { quitFromMenu(); });
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setMenuRole(QAction::QuitRole);

  QMenu* prefs = menuBar()->addMenu(withShortcut(text(msg::prefs), QLatin1Char('r')));
  QAction* prefsItem = prefs->addAction(text(msg::prefsMenu), this, [this] { run(m_commands.openPrefs); });
  prefsItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  prefsItem->setMenuRole(QAction::PreferencesRole);

  QMenu* help = menuBar()->addMenu(withShortcut(text(msg::windowHelp), QLatin1Char('H')));
  QAction* about = help->addAction(text(msg::aboutMenu), this, [this] { openAboutWindow(); });
  about->setShortcut(QKeySequence::HelpContents);
  about->setShortcutContext(Qt::WindowShortcut);
  about->setMenuRole(QAction::AboutRole);
  // Stands for the toolkit's own About window.
  help->addAction(text(msg::aboutQt), qApp, &QApplication::aboutQt);
}

// Builds the buttons from kToolbarButtons, then the queue button, a stretching spacer and the
// logo. m_toolbarActions receives the table's buttons in order and the queue button last;
// setToolbarLook walks this list, and the spacer and logo are not in it.
void MainWindow::buildToolbar() {
  m_toolbar = new QToolBar(this);
  m_toolbar->setObjectName(QStringLiteral("toolbar"));
  m_toolbar->setMovable(false);
  m_toolbar->setFloatable(false);
  // A main window offers its toolbars for hiding in a context menu. The disabled action and the
  // missing context menu both keep the toolbar on screen.
  m_toolbar->toggleViewAction()->setEnabled(false);
  setContextMenuPolicy(Qt::NoContextMenu);
  m_toolbar->setIconSize(QSize(32, 32));
  int index = 0;
  for (const ToolbarButton& button : kToolbarButtons) {
    // Separators split the eight buttons into pairs: add and delete, start and stop, clone and
    // edit, preferences and save.
    if (index == 2 || index == 4 || index == 6) m_toolbar->addSeparator();
    QAction* action = m_toolbar->addAction(m_images->icon(QString::fromLatin1(button.image)), text(button.message));
    action->setToolTip(text(button.message));
    const auto command = button.command;
    connect(action, &QAction::triggered, this, [this, command] { run(m_commands.*command); });
    m_toolbarActions.append(action);
    ++index;
  }
  // "Add": Ctrl+N and Insert, as for a new item elsewhere.
  m_toolbarActions.front()->setShortcuts({QKeySequence::New, QKeySequence(Qt::Key_Insert)});
  m_toolbarActions.front()->setShortcutContext(Qt::WindowShortcut);
  m_toolbar->addSeparator();
  m_queueButton = m_toolbar->addAction(m_images->icon(QStringLiteral("queue-start")), text(msg::startQueue));
  m_queueButton->setToolTip(text(msg::startsWaitingDownloadsList));
  // One button serves both directions. m_queueRunning is read at the click, so no reconnecting is
  // needed when the queue changes state.
  connect(m_queueButton, &QAction::triggered, this,
          [this] { run(m_queueRunning ? m_commands.stopQueue : m_commands.startQueue); });
  m_toolbarActions.append(m_queueButton);
  auto* spacer = new QWidget(m_toolbar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  m_toolbar->addWidget(spacer);
  auto* logo = new ClickableLabel(m_toolbar);
  logo->setPixmap(m_images->pixmap(QStringLiteral("Logo"), QSize(120, 36)));
  logo->setToolTip(text(msg::about));
  logo->setCursor(Qt::PointingHandCursor);
  logo->setContentsMargins(8, 0, 8, 0);
  logo->onRelease = [this] { openAboutWindow(); };
  m_logo = logo;
  // A widget in a toolbar is shown and hidden through the action that addWidget returns, not
  // through the widget itself, so fitToolbar needs this action.
  m_logoAction = m_toolbar->addWidget(logo);
  addToolBar(Qt::TopToolBarArea, m_toolbar);
}

// The logo gives way before any button goes behind the toolbar's overflow button.
void MainWindow::fitToolbar() {
  // The toolbar's size hint leaves out a hidden logo, so its width is added back. Shown or hidden,
  // the sum is about the same, for example 800 + 128 = 928, and a window 900 wide hides the logo
  // in both cases. Without that correction, hiding the logo would seem to make room for it and it
  // would flicker.
  const int withLogo = m_toolbar->sizeHint().width() + (m_logoAction->isVisible() ? 0 : m_logo->sizeHint().width());
  const bool room = withLogo <= width();
  if (room != m_logoAction->isVisible()) m_logoAction->setVisible(room);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  fitToolbar();
}

// Brings button, menu items and status text to the same state. The new caption can change the
// toolbar's width, hence the fit at the end.
void MainWindow::showQueueState(bool running, const QString& status) {
  m_queueRunning = running;
  m_queueButton->setText(text(running ? 585 : 584));
  m_queueButton->setIcon(m_images->icon(running ? QStringLiteral("queue-stop") : QStringLiteral("queue-start")));
  m_startQueueItem->setEnabled(!running);
  m_stopQueueItem->setEnabled(running);
  m_queueStatus->setText(withReadableSpeed(status.toStdString(), QLocale()));
  fitToolbar();
}

// A temporary message covers the queue status, which was added as a normal widget, until its time
// runs out. The speed limit switch is a permanent widget and stays visible.
void MainWindow::showNote(const QString& note) { statusBar()->showMessage(note, noteMilliseconds); }

// Shows what m_settings holds at this moment. Whoever changes the limit or switches it on or off
// has to call this, or applySettings, for the button to follow.
void MainWindow::showSpeedLimit() {
  const bool on = m_settings.speedLimitOn != 0;
  m_speedLimitSwitch->setChecked(on);
  m_speedLimitSwitch->setText(on ? text(msg::speedLimitPrefix) + QString::number(m_settings.speedLimit) +
                                     text(msg::kibPerSecond)
                                 : text(msg::unlimitedSpeed));
}

// Asks once and applies the answer to all given rows, starting from the limit of the first.
// Entries hold bytes and the dialog shows KiB: 204800 appears as 200, and an answer of 300 is
// passed on as 307200. Nothing happens for an empty selection, a first row that is gone, a missing
// command or a cancelled dialog.
void MainWindow::askRowSpeedLimit(const std::vector<RowId>& rows) {
  const DownloadEntry* first = rows.empty() ? nullptr : m_list.entry(rows.front());
  if (!first || !m_commands.setRowSpeedLimit) return;
  bool ok = false;
  const int kib = QInputDialog::getInt(this, text(msg::speedLimitTitle), text(msg::downloadSpeedLimitLabel),
                                       first->rateLimit / 1024, 0, kMaxSpeedLimit, 1, &ok);
  if (ok) m_commands.setRowSpeedLimit(rows, kib * 1024);
}

// Positions count buttons, not separators; outside the range the result is null.
QAction* MainWindow::toolbarAction(int index) const {
  return index >= 0 && index < m_toolbarActions.size() ? m_toolbarActions[index] : nullptr;
}

// appearance 1 shows icons and 2 shows texts; any other value shows icons with the text below. It
// can be called again at any time, since style sheet and auto-raise are set anew on each call.
void MainWindow::setToolbarLook(int appearance, bool borderless, bool raised) {
  const Qt::ToolButtonStyle style = appearance == 1   ? Qt::ToolButtonIconOnly
                                    : appearance == 2 ? Qt::ToolButtonTextOnly
                                                      : Qt::ToolButtonTextUnderIcon;
  m_toolbar->setToolButtonStyle(style);
  // Borderless buttons show a frame only under the mouse when raised, never otherwise;
  // buttons with borders always show their frame.
  QString sheet;
  if (borderless && !raised) {
    sheet = QStringLiteral("QToolBar QToolButton { border: none; background: transparent; padding: 3px; }"
                           "QToolBar QToolButton:pressed { background: palette(mid); }");
  }
  // Set even when empty, which removes the sheet of an earlier borderless look.
  m_toolbar->setStyleSheet(sheet);
  for (QAction* action : m_toolbarActions) {
    if (auto* button = qobject_cast<QToolButton*>(m_toolbar->widgetForAction(action))) {
      button->setAutoRaise(borderless);
    }
  }
  fitToolbar();
}

// Builds the list view, its automatic column widths and the connections that keep view, list and
// lower panel in step. The model must exist already. Connections to the selection model come after
// setModel, because setModel gives the view a new selection model.
QWidget* MainWindow::buildUpperPart() {
  auto* upper = new QWidget(this);
  auto* layout = new QVBoxLayout(upper);
  layout->setContentsMargins(4, 4, 4, 0);
  m_listView = new QTreeView(upper);
  m_listView->setObjectName(QStringLiteral("downloadList"));
  m_listView->setModel(m_model);
  m_listView->setItemDelegate(new DownloadListDelegate(m_listView));
  // Lets the view measure one row and use that height for all, which keeps long lists quick to lay
  // out.
  m_listView->setUniformRowHeights(true);
  m_listView->setRootIsDecorated(true);
  m_listView->setItemsExpandable(true);
  m_listView->setAllColumnsShowFocus(true);
  m_listView->setAlternatingRowColors(true);
  m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_listView->setDragEnabled(false);
  m_listView->setAcceptDrops(false);
  m_listView->setDragDropMode(QAbstractItemView::NoDragDrop);
  m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_listView->setIconSize(QSize(DownloadListModel::stateImageSize, DownloadListModel::stateImageSize));
  m_listView->setTextElideMode(Qt::ElideMiddle);
  QHeaderView* header = m_listView->header();
  header->setSectionsMovable(false);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignCenter);
  // Automatic widths, fitted to the rows on screen and their neighbours at most twice a
  // second: measuring on every change would cost more than the change itself with
  // hundreds of segments. The URL column takes what the others leave.
  header->setResizeContentsPrecision(fitMeasuredRows);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setMinimumSectionSize(48);
  m_listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_listView, &QWidget::customContextMenuRequested, this, &MainWindow::showRowMenu);
  connect(m_listView, &QAbstractItemView::doubleClicked, this, &MainWindow::rowDoubleClicked);
  m_listView->installEventFilter(this);  // the Delete key
  m_columnFitTimer = new QTimer(this);
  m_columnFitTimer->setSingleShot(true);
  m_columnFitTimer->setInterval(500);
  // The permission to narrow is used up by the fit, so the next one can narrow only if something
  // asks for it again.
  connect(m_columnFitTimer, &QTimer::timeout, this, [this] {
    fitColumns(m_fitMayNarrow);
    m_fitMayNarrow = false;
  });
  // A changed text only widens its column, so that a speed going from "920.40 KB/s" to
  // "1.02 MB/s" and back does not make the columns twitch every second; rows coming
  // and going, scrolling and resizing fit the columns both ways.
  const auto scheduleFit = [this](bool mayNarrow) {
    // Requests within one interval are merged. If a row was removed and a text changed, the fit
    // may still narrow.
    m_fitMayNarrow = m_fitMayNarrow || mayNarrow;
    // A running timer is not restarted. Downloads report all the time, and restarting at each
    // report would put the fit off for as long as they do.
    if (!m_columnFitTimer->isActive()) m_columnFitTimer->start();
  };
  connect(m_model, &QAbstractItemModel::rowsInserted, this, [scheduleFit] { scheduleFit(true); });
  connect(m_model, &QAbstractItemModel::rowsRemoved, this, [scheduleFit] { scheduleFit(true); });
  connect(m_model, &QAbstractItemModel::dataChanged, this, [scheduleFit] { scheduleFit(false); });
  connect(m_listView->verticalScrollBar(), &QScrollBar::valueChanged, this, [scheduleFit] { scheduleFit(true); });
  // Resizes of the visible area arrive at the viewport, not at the view, so eventFilter has to
  // watch both.
  m_listView->viewport()->installEventFilter(this);
  // A column the user has sized keeps that width.
  connect(header, &QHeaderView::sectionResized, this, [this](int column) {
    if (!m_fittingColumns && column >= 0 && column < pullvex::columnCount) {
      m_manualWidth[static_cast<std::size_t>(column)] = true;
    }
  });

  connect(m_model, &DownloadListModel::nodeAdded, m_listView, &QTreeView::expand);
  connect(m_model, &DownloadListModel::activeRowMoved, this, &MainWindow::onActiveRowMoved);
  connect(m_model, &DownloadListModel::wholeListChanged, m_listView->viewport(), qOverload<>(&QWidget::update));
  connect(m_model, &DownloadListModel::wholeListChanged, this, &MainWindow::followActiveRow);
  // Looking at the first index is enough, because the model announces changed rows one by one. A
  // change of the whole list sends ranges, and for those wholeListChanged calls followActiveRow.
  connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& first) {
    if (DownloadListModel::rowOf(first) == m_list.activeRow()) followActiveRow();
  });
  // A new download is scrolled into view, once the view has laid it out.
  connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first) {
    // A parent means the new rows are segments; they do not move the view.
    if (parent.isValid()) return;
    const RowId row = DownloadListModel::rowOf(m_model->index(first, 0));
    // The handle is captured instead of the index. Until the queued call runs, the row may have
    // moved or been removed, and indexOfRow then finds its new place or gives an invalid index.
    QMetaObject::invokeMethod(
      this,
      [this, row] {
        const QModelIndex index = m_model->indexOfRow(row);
        if (index.isValid()) m_listView->scrollTo(index);
      },
      Qt::QueuedConnection);
  });
  connect(m_listView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { onCurrentChanged(current); });
  m_listView->expandAll();  // rows already in the list: their segments shown opened
  layout->addWidget(m_listView, 1);

  m_motto = new QLabel(text(msg::makeLinuxNotWar), upper);
  m_motto->setAlignment(Qt::AlignCenter);
  QFont bold = m_motto->font();
  bold.setBold(true);
  m_motto->setFont(bold);
  m_motto->setVisible(mottoShownOnThisKernel());
  layout->addWidget(m_motto);
  return upper;
}

// Watches the list view for the Delete key and for focus, and its viewport for resizes. Returning
// true keeps the event from the watched widget. The null checks matter during destruction, when
// events can still arrive although m_listView has been cleared.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (m_listView != nullptr && watched == m_listView && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
    run(m_commands.deleteSelected);
    return true;
  }
  // Taking the focus without a current row, the view would make the first row current
  // (and so selected and scrolled to): a row is chosen only by the user.
  if (m_listView != nullptr && watched == m_listView && event->type() == QEvent::FocusIn &&
      !m_listView->currentIndex().isValid()) {
    m_listView->viewport()->update();
    return true;
  }
  if (m_listView != nullptr && watched == m_listView->viewport() && event->type() == QEvent::Resize &&
      !m_resizeFitPending) {
    // After the resize is done: the view lays out its header in the same event.
    m_resizeFitPending = true;
    // m_resizeFitPending lets a burst of resize events, as while the window's edge is dragged,
    // queue a single fit.
    QMetaObject::invokeMethod(
      this,
      [this] {
        m_resizeFitPending = false;
        fitColumns(true);
      },
      Qt::QueuedConnection);
  }
  return QMainWindow::eventFilter(watched, event);
}

// Measures the columns, lets fitColumnWidths decide and applies the result. Columns sized by the
// user are passed in with their present width and are not resized.
void MainWindow::fitColumns(bool mayNarrow) {
  QHeaderView* header = m_listView->header();
  const int charWidth = std::max(1, QFontMetrics(m_listView->font()).averageCharWidth());
  const int available = m_listView->viewport()->width();
  const ColumnWidths current = [&] {
    ColumnWidths widths{};
    for (int column = 0; column < pullvex::columnCount; ++column) {
      widths[static_cast<std::size_t>(column)] = m_listView->columnWidth(column);
    }
    return widths;
  }();
  const auto* measured = static_cast<const QAbstractItemView*>(m_listView);  // QTreeView's own is protected
  ColumnFit fit;
  fit.urlMinimum = urlMinimumChars * charWidth;
  fit.available = available;
  fit.manual[0] = m_manualWidth[0];
  fit.content[0] = current[0];
  for (int column = 1; column < pullvex::columnCount; ++column) {
    const auto at = static_cast<std::size_t>(column);
    fit.manual[at] = m_manualWidth[at];
    fit.title[at] = header->sectionSizeHint(column);
    fit.content[at] = m_manualWidth[at] ? current[at] : std::max(0, measured->sizeHintForColumn(column));
    // A current width of 0 drops out of the maximum. For a title of 60, content of 70 and a
    // present width of 90, the column goes to 70 when it may narrow and stays at 90 when it may
    // not.
    fit.current[at] = mayNarrow ? 0 : current[at];
  }
  ColumnWidths widths = fitColumnWidths(fit);
  // Short of room, a long type ("application/octet-stream") is cut before the Info text.
  const auto type = static_cast<std::size_t>(Column::type);
  // A URL column at its minimum means the others take all the room. The type column's content is
  // then capped and the widths are worked out again, unless the user has sized either of the two.
  if (!m_manualWidth[type] && widths[0] == fit.urlMinimum && !m_manualWidth[0]) {
    fit.content[type] = std::min(fit.content[type], typeMaximumChars * charWidth);
    // The present width is capped as well; otherwise it would win the maximum in fitColumnWidths
    // and the column would stay wide. The title's width still holds as a lower limit.
    fit.current[type] = std::min(fit.current[type], fit.content[type]);
    widths = fitColumnWidths(fit);
  }
  // Resizing a section from code sends the same signal as a drag by the user. The flag keeps the
  // handler in buildUpperPart from marking these columns as sized by hand.
  m_fittingColumns = true;
  for (int column = 0; column < pullvex::columnCount; ++column) {
    const auto at = static_cast<std::size_t>(column);
    if (!m_manualWidth[at] && widths[at] != current[at]) header->resizeSection(column, widths[at]);
  }
  m_fittingColumns = false;
}

// Log above, detail row below. m_logPart and m_detailRow are separate containers, so setPanelParts
// can hide either one as a whole.
QWidget* MainWindow::buildLowerPart() {
  m_lowerPart = new QWidget(this);
  auto* layout = new QVBoxLayout(m_lowerPart);
  layout->setContentsMargins(4, 0, 4, 4);
  m_logPart = new QWidget(m_lowerPart);
  auto* logLayout = new QVBoxLayout(m_logPart);
  logLayout->setContentsMargins(0, 0, 0, 0);
  m_logList = new QListWidget(m_logPart);
  m_logList->setObjectName(QStringLiteral("logList"));
  m_logList->setUniformItemSizes(true);
  m_logList->setSelectionMode(QAbstractItemView::NoSelection);
  // The log takes no focus and no selection, so the keyboard stays with the download list.
  m_logList->setFocusPolicy(Qt::NoFocus);
  m_logList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  logLayout->addWidget(m_logList);
  wireLogFollowing();
  layout->addWidget(m_logPart, 1);
  layout->addWidget(buildDetailRow());
  return m_lowerPart;
}

QWidget* MainWindow::buildDetailRow() {
  m_detailRow = new QWidget(m_lowerPart);
  auto* row = new QHBoxLayout(m_detailRow);
  row->setContentsMargins(0, 0, 0, 0);

  QFrame* fileName = framedGroup(m_detailRow);
  m_fileNamePart = fileName;
  auto* fileLayout = new QVBoxLayout(fileName);
  auto* fileHead = new QHBoxLayout;
  auto* infoImage = new QLabel(fileName);
  infoImage->setPixmap(m_images->pixmap(QStringLiteral("info"), QSize(16, 16)));
  auto* fileLabel = new QLabel(text(msg::fileName), fileName);
  fileHead->addStretch(1);
  fileHead->addWidget(infoImage);
  fileHead->addWidget(fileLabel);
  fileHead->addStretch(1);
  // A blank instead of an empty text keeps the line's height, so the panel does not jump when a
  // name arrives. setFileName follows the same rule.
  m_fileNameText = new QLabel(QStringLiteral(" "), fileName);
  QFont bold = m_fileNameText->font();
  bold.setBold(true);
  m_fileNameText->setFont(bold);
  m_fileNameText->setAlignment(Qt::AlignCenter);
  m_fileNameText->setMinimumWidth(120);
  // The label ignores the width its text asks for, so a long file name cannot push the window
  // wider; the minimum of 120 still holds.
  m_fileNameText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // File names are shown as they are. With automatic detection, a name that looks like markup
  // would be rendered as rich text.
  m_fileNameText->setTextFormat(Qt::PlainText);
  fileLayout->addLayout(fileHead);
  fileLayout->addWidget(m_fileNameText);
  row->addWidget(fileName, 2);

  m_gaugePart = new QWidget(m_detailRow);
  auto* gaugeLayout = new QVBoxLayout(m_gaugePart);
  gaugeLayout->setSpacing(0);
  gaugeLayout->addStretch(1);
  m_gauge = new GaugeBar(text(msg::progress), m_gaugePart);
  m_gauge->setObjectName(QStringLiteral("progressGauge"));
  gaugeLayout->addWidget(m_gauge);
  gaugeLayout->addWidget(new GaugeScale(m_gaugePart));
  gaugeLayout->addStretch(1);
  row->addWidget(m_gaugePart, 3);

  QFrame* speed = framedGroup(m_detailRow);
  m_speedPart = speed;
  auto* speedLayout = new QVBoxLayout(speed);
  auto* speedHead = new QHBoxLayout;
  auto* speedLabel = new QLabel(text(msg::speedLabel), speed);
  m_speedDisplay = new QLabel(QStringLiteral("0 B/s"), speed);
  m_speedDisplay->setTextFormat(Qt::PlainText);
  m_speedDisplay->setObjectName(QStringLiteral("speedDisplay"));
  speedHead->addStretch(1);
  speedHead->addWidget(speedLabel);
  speedHead->addWidget(m_speedDisplay);
  speedHead->addStretch(1);
  m_speedometer = new SpeedOMeter(m_settings.speedometerPen, m_settings.speedometerBackground, speed);
  speedLayout->addLayout(speedHead);
  speedLayout->addWidget(m_speedometer, 0, Qt::AlignHCenter);
  row->addWidget(speed, 0);
  return m_detailRow;
}

// Repaints the lower part once, after all its parts have their new visibility. The speed limit
// switch is refreshed from m_settings, the object given to the constructor, not from the argument.
void MainWindow::applySettings(const ProgramSettings& settings) {
  beginPanelChange();
  setPanelParts(settings.hideFileName == 0, settings.hideGauge == 0, settings.hideSpeedometer == 0,
                settings.hideInfo == 0);
  endPanelChange();
  setToolbarLook(settings.toolbarAppearance, settings.toolbarBorderless != 0, settings.toolbarRaised != 0);
  m_speedometer->reloadPens();
  showSpeedLimit();
  m_listView->viewport()->update();
}

// The detail row is hidden when all three of its parts are, so that it leaves no empty strip. The
// splitter is touched only when the lower part as a whole goes or comes back.
void MainWindow::setPanelParts(bool fileName, bool gauge, bool speed, bool log) {
  m_fileNamePart->setVisible(fileName);
  m_gaugePart->setVisible(gauge);
  m_speedPart->setVisible(speed);
  m_logPart->setVisible(log);
  m_detailRow->setVisible(fileName || gauge || speed);
  // With every lower part hidden the balance bar stays, moved to the bottom; the
  // heights come back when a part is shown again.
  const bool anyLowerPart = log || fileName || gauge || speed;
  // Acts on the change, not on the state. Heights of 360 and 240 are saved and become 600 and 0; a
  // second call with everything hidden must not save those in turn, or the old heights would be
  // lost.
  if (!anyLowerPart && m_lowerPartShown) {
    m_splitSizes = m_splitter->sizes();
    const QList<int> sizes = m_splitSizes;
    m_splitter->setSizes({sizes.value(0) + sizes.value(1), 0});
  } else if (anyLowerPart && !m_lowerPartShown && !m_splitSizes.isEmpty()) {
    m_splitter->setSizes(m_splitSizes);
  }
  m_lowerPartShown = anyLowerPart;
}

// Calls may be nested: updates stop at the first begin and resume at the matching last end.
// clearPanel can thus run inside a larger change without an early repaint.
void MainWindow::beginPanelChange() {
  if (m_panelChangeDepth++ == 0) m_lowerPart->setUpdatesEnabled(false);
}

// An end without a begin is ignored, so the depth cannot fall below zero.
void MainWindow::endPanelChange() {
  if (m_panelChangeDepth > 0 && --m_panelChangeDepth == 0) m_lowerPart->setUpdatesEnabled(true);
}

// Replaces the whole log, and an empty vector clears it. Painting is switched off in between, so
// the cleared list does not flash.
void MainWindow::setLogLines(const std::vector<std::string>& lines) {
  // A new log shows its top until it is told to show its end.
  m_logFollows = false;
  m_logList->setUpdatesEnabled(false);
  m_logList->clear();
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& line : lines) texts.append(toQString(line));
  m_logList->addItems(texts);
  m_logList->setUpdatesEnabled(true);
}

void MainWindow::appendLogLine(std::string_view line) { m_logList->addItem(toQString(line)); }

// takeItem hands the item over to the caller, so it has to be deleted here.
void MainWindow::removeLastLogLine() {
  const int count = m_logList->count();
  if (count > 0) delete m_logList->takeItem(count - 1);
}

int MainWindow::logLineCount() const { return m_logList->count(); }

// Takes the line under a point just inside the top left corner. An empty log gives 0, the same as
// a log shown from its start.
int MainWindow::firstVisibleLogLine() const {
  const QModelIndex top = m_logList->indexAt(QPoint(1, 1));
  return top.isValid() ? top.row() : 0;
}

// Counts whole lines: a viewport 170 high with lines of 17 gives 10, and 180 gives 10 as well.
// While the list is empty the font's height stands in for the line height. A log that is not on
// screen gives 0.
int MainWindow::visibleLogLineCount() const {
  if (!m_logList->isVisible()) return 0;
  int lineHeight = m_logList->count() > 0 ? m_logList->sizeHintForRow(0) : 0;
  if (lineHeight <= 0) lineHeight = m_logList->fontMetrics().height();
  return std::max(0, m_logList->viewport()->height() / std::max(1, lineHeight));
}

// Also switches following on, so lines added later keep the end in view. m_scrollingLog marks the
// move as the program's own, and the valueChanged handler then leaves m_logFollows alone.
void MainWindow::scrollLogToLastLine() {
  m_logFollows = true;
  m_scrollingLog = true;
  m_logList->scrollToBottom();
  m_scrollingLog = false;
}

void MainWindow::wireLogFollowing() {
  // The list lays its lines out later than they are added: while it follows, every
  // growth of its range takes it to the new end. A scroll of the user's decides.
  QScrollBar* bar = m_logList->verticalScrollBar();
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (!m_logFollows) return;
    m_scrollingLog = true;
    bar->setValue(maximum);
    m_scrollingLog = false;
  });
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    // Scrolling up ends the following and scrolling back to the end resumes it. Moves made under
    // m_scrollingLog do not count.
    if (!m_scrollingLog) m_logFollows = value >= bar->maximum();
  });
}

// Brings the lower panel up to date with the active row's entry. It runs after each announced
// change of that row, so name and gauge value are written only when they differ. An empty name or
// done text leaves what is shown in place; clearing is the work of clearPanel.
void MainWindow::followActiveRow() {
  const DownloadEntry* entry = m_list.entry(m_list.activeRow());
  if (entry == nullptr) return;
  followLog(entry->logText);
  // A split download's file is known before any segment reports it.
  const std::string shortName = !entry->shortFile.empty() || entry->savedFile.empty()
                                  ? entry->shortFile
                                  : shortFileName(entry->savedFile, m_settings.cutLongStrings != 0);
  const QString name = toQString(shortName);
  if (!name.isEmpty() && m_fileNameText->text() != name) setFileName(shortName);
  // Compared after clamping, because the gauge holds the clamped value: a percent of 120 against a
  // gauge at 100 is no change.
  if (m_gauge->value() != std::clamp(entry->percent, 0, 100)) setGaugeValue(entry->percent);
  if (!entry->doneText.empty()) setGaugeText(entry->doneText);
}

// Appends where it can and rebuilds otherwise. With 3 lines shown and 5 in the log, two are added
// if the third still matches. If the last shown line was rewritten, or the log became shorter, the
// whole list is replaced. Only the last shown line is compared, which keeps frequent calls cheap
// on long logs.
void MainWindow::followLog(const std::string& logText) {
  const std::vector<std::string> lines = splitLogLines(logText);
  const int shown = m_logList->count();
  const int wanted = static_cast<int>(lines.size());
  const auto sameLine = [&](int index) {
    return m_logList->item(index)->text() == toQString(lines[static_cast<std::size_t>(index)]);
  };
  if (shown == wanted && (shown == 0 || sameLine(shown - 1))) return;
  // Read before setLogLines, which switches following off. A reader at the end of the log is taken
  // back there after a rebuild, while one who scrolled up is not.
  const bool follow = m_logFollows;
  if (shown > 0 && shown <= wanted && sameLine(shown - 1)) {
    for (int i = shown; i < wanted; ++i) m_logList->addItem(toQString(lines[static_cast<std::size_t>(i)]));
  } else {
    setLogLines(lines);
  }
  if (follow) scrollLogToLastLine();
}

// The tooltip uses the trimmed name, so the blank placeholder does not produce a tooltip with
// nothing in it.
void MainWindow::setFileName(std::string_view text) {
  const QString name = toQString(text);
  m_fileNameText->setText(name.isEmpty() ? QStringLiteral(" ") : name);
  m_fileNameText->setToolTip(plainToolTip(name.trimmed()));
}

void MainWindow::setGaugeValue(int percent) { m_gauge->setValue(std::clamp(percent, 0, 100)); }

// In the list's style ("4.9 KiB / 20.0 MiB"), the exact bytes in the tooltip.
void MainWindow::setGaugeText(std::string_view text) {
  // A text that is not a readable size is shown as it came, and the tooltip of an earlier size is
  // cleared.
  const std::optional<ReadableText> size = readableSize(text, QLocale(), this->text(msg::windowBytes));
  m_gauge->setGaugeText(size ? size->shown : toQString(text));
  m_gauge->setToolTip(size ? size->exact : QString());
}

void MainWindow::setSpeedText(std::string_view text) {
  m_speedDisplay->setText(readableSpeed(text, QLocale()).value_or(toQString(text)));
}

void MainWindow::setSpeedometerSeries(std::span<const std::int64_t> samples) {
  // A series of any other length is dropped and the graph stays as it was. The check also has to
  // come before the fixed-size span below, which assumes exactly sampleCount values.
  if (samples.size() != SpeedOMeter::sampleCount) return;
  m_speedometer->setSamples(
    std::span<const std::int64_t, SpeedOMeter::sampleCount>(samples.data(), SpeedOMeter::sampleCount));
}

// Carries the user's choice from the view to the list, while onActiveRowMoved carries the list's
// choice back. m_followingSelection and the comparison with the active row keep the two from
// calling each other in circles.
void MainWindow::onCurrentChanged(const QModelIndex& current) {
  // The view moves its current row by itself when that row is removed; the list
  // decides which row is active afterwards.
  if (m_followingSelection || m_model->changingRows()) return;
  const RowId row = DownloadListModel::rowOf(current);
  if (row != m_list.activeRow()) m_list.setActiveRow(row);
}

// Runs whenever the list reports its active row, whether the user or the program moved it. The
// view's current row is changed only if it differs, which leaves a selection of several rows alone
// when the user's own click comes back through here.
void MainWindow::onActiveRowMoved(RowId row) {
  const QModelIndex index = m_model->indexOfRow(row);
  if (DownloadListModel::rowOf(m_listView->currentIndex()) != row) {
    m_followingSelection = true;
    if (index.isValid()) {
      m_listView->setCurrentIndex(index);
    } else {
      // clearCurrentIndex does not touch the selection, so the highlighted rows are cleared
      // separately.
      m_listView->selectionModel()->clearCurrentIndex();
      m_listView->clearSelection();
    }
    m_followingSelection = false;
  }
  if (index.isValid()) m_listView->scrollTo(index);
  // No row is active once the selected one is removed: nothing of it may stay on show,
  // the speed-o-meter's graph and the gauge included.
  if (row == noRow) clearPanel();
  // Called last, when view and panel have settled, so what the command writes to the panel is not
  // cleared again. It also receives noRow.
  if (m_commands.activeRowChanged) m_commands.activeRowChanged(row);
}

// The blanks keep the labels at their normal height. One repaint covers all the changes.
void MainWindow::clearPanel() {
  beginPanelChange();
  setLogLines({});
  setFileName(" ");
  setGaugeValue(0);
  setGaugeText(" ");
  setSpeedText(" ");
  m_speedometer->clear();
  endPanelChange();
}

AboutWindow* MainWindow::aboutWindow() const { return m_aboutWindow.data(); }

// Keeps to one About window: while it exists, it is brought to the front instead of a second one
// being made.
void MainWindow::openAboutWindow() {
  if (m_aboutWindow) {
    m_aboutWindow->show();
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
    return;
  }
  m_aboutWindow = new AboutWindow(m_messages, m_aboutText, this);
  m_aboutWindow->show();
}

// Goes to the quit command directly instead of through close, so m_hideOnClose cannot turn Quit
// into hiding. Without a command it closes the window, and closeEvent decides.
void MainWindow::quitFromMenu() {
  if (m_commands.quit)
    m_commands.quit();
  else
    close();
}

// Asks in a fixed order. First m_hideOnClose may keep the program running with its window hidden.
// Then the quit command takes over, with the event ignored so that the window stays until the
// command acts. With neither, the window closes as usual.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (m_hideOnClose && m_hideOnClose()) {
    event->ignore();
    hide();
    return;
  }
  if (m_commands.quit) {
    event->ignore();
    m_commands.quit();
    return;
  }
  QMainWindow::closeEvent(event);
}

// Accepts what dropEvent can use, a web link when there is a handler for it or at least one local
// file. Qt delivers no drop after a refused enter, so the two methods have to agree.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  if (m_urlDropHandler && droppedWebUrl(*data)) {
    event->acceptProposedAction();
    return;
  }
  if (data->hasUrls()) {
    for (const QUrl& url : data->urls()) {
      if (url.isLocalFile()) {
        event->acceptProposedAction();
        return;
      }
    }
  }
  event->ignore();
}

// A web link comes first and ends the drop. Otherwise the handler is called once for each local
// file, and other URLs in the same drop are skipped.
void MainWindow::dropEvent(QDropEvent* event) {
  if (m_urlDropHandler) {
    if (const std::optional<std::string> url = droppedWebUrl(*event->mimeData())) {
      event->acceptProposedAction();
      m_urlDropHandler(*url);
      return;
    }
  }
  if (!event->mimeData()->hasUrls()) return;
  event->acceptProposedAction();
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    // The command given by setCommands takes precedence over the handler from setFileDropHandler.
    const auto& handler = m_commands.fileDropped ? m_commands.fileDropped : m_fileDropHandler;
    if (handler) handler(toStdString(url.toLocalFile()));
  }
}

// The selection model promises no order, so the rows are sorted as they appear on screen. With
// nothing selected the active row stands in, and the result is empty only if there is no active
// row either.
std::vector<RowId> MainWindow::selectedRows() const {
  std::vector<RowId> rows;
  for (const QModelIndex& index : m_listView->selectionModel()->selectedRows()) {
    rows.push_back(DownloadListModel::rowOf(index));
  }
  std::sort(rows.begin(), rows.end(),
            [this](RowId a, RowId b) { return m_list.displayIndex(a) < m_list.displayIndex(b); });
  const RowId active = m_list.activeRow();
  if (rows.empty() && active != noRow) rows.push_back(active);
  return rows;
}

// Blocks until answered. Only the quit button gives true; cancelling or dismissing the question
// gives false. Enter chooses to quit, as that button is the default.
bool MainWindow::confirmQuitWithRunningDownloads() {
  QMessageBox question(QMessageBox::Question, text(msg::quit).remove(QLatin1Char('_')),
                       text(msg::downloadsAreStillRunning), QMessageBox::NoButton, this);
  question.setObjectName(QStringLiteral("quitQuestion"));
  QPushButton* quit = question.addButton(text(msg::quitStopThem), QMessageBox::AcceptRole);
  question.addButton(text(msg::cancelUrlDialog), QMessageBox::RejectRole);
  question.setDefaultButton(quit);
  question.exec();
  return question.clickedButton() == quit;
}

// Lists the files below the question, one to a line. Enter keeps them, and dismissing the box
// counts as cancel, so files are named for deletion only when that button is pressed.
MainWindow::PartialFilesAnswer MainWindow::askAboutPartialFiles(const std::vector<std::string>& files) {
  QString list;
  for (const std::string& file : files) list += QLatin1Char('\n') + toQString(file);
  QMessageBox question(QMessageBox::Question, text(msg::deleteButton).remove(QLatin1Char('_')),
                       text(msg::downloadNotFinishedDelete) + list, QMessageBox::NoButton, this);
  question.setObjectName(QStringLiteral("partialFilesQuestion"));
  QPushButton* remove = question.addButton(text(msg::deleteFilesToo), QMessageBox::DestructiveRole);
  QPushButton* keep = question.addButton(text(msg::keepFiles), QMessageBox::AcceptRole);
  question.addButton(text(msg::cancelUrlDialog), QMessageBox::RejectRole);
  question.setDefaultButton(keep);
  question.exec();
  if (question.clickedButton() == remove) return PartialFilesAnswer::deleteThem;
  return question.clickedButton() == keep ? PartialFilesAnswer::keepThem : PartialFilesAnswer::cancel;
}

// Reports 0 for a column with an automatic width. setUserColumnWidths reads 0 the same way, so the
// result can be stored and handed back.
ColumnWidths MainWindow::userColumnWidths() const {
  ColumnWidths widths{};
  for (int column = 0; column < pullvex::columnCount; ++column) {
    const auto at = static_cast<std::size_t>(column);
    if (m_manualWidth[at]) widths[at] = m_listView->columnWidth(column);
  }
  return widths;
}

// A positive width is taken as the user's own, and any other value returns the column to automatic
// fitting. The flag is needed here too, as resizeSection would otherwise mark columns by itself;
// the final fit then sizes the automatic ones around the fixed ones.
void MainWindow::setUserColumnWidths(const ColumnWidths& widths) {
  m_fittingColumns = true;
  for (int column = 0; column < pullvex::columnCount; ++column) {
    const auto at = static_cast<std::size_t>(column);
    m_manualWidth[at] = widths[at] > 0;
    if (widths[at] > 0) m_listView->header()->resizeSection(column, widths[at]);
  }
  m_fittingColumns = false;
  fitColumns(true);
}

// Builds a menu that deletes itself when closed. The file, folder and URL items act on the row
// given here and look it up again when chosen, so a row removed while the menu is open does no
// harm. The command items and the speed limit act on the selection, which showRowMenu has made to
// include the row. For noRow all items except removing finished rows are disabled.
QMenu* MainWindow::buildRowMenu(RowId row) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("rowMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const DownloadEntry* entry = m_list.entry(row);
  // The file is checked on disk as well, since it may have been moved or deleted after the
  // download.
  const bool fileThere =
    entry != nullptr && !entry->savedFile.empty() && QFileInfo(toQString(entry->savedFile)).isFile();
  QAction* openFile = menu->addAction(text(msg::openFile), this, [this, row] { openRowFile(row); });
  openFile->setEnabled(fileThere);
  QAction* openFolder = menu->addAction(text(msg::openContainingFolder), this, [this, row] { openRowFolder(row); });
  openFolder->setEnabled(entry != nullptr && !folderOf(*entry).isEmpty());
  QAction* copyUrl = menu->addAction(text(msg::copyUrl), this, [this, row] { copyRowUrl(row); });
  copyUrl->setEnabled(entry != nullptr);
  menu->addSeparator();
  const auto command = [this, menu](int message, const std::function<void()> MainWindowCommands::*which, bool enabled) {
    QAction* action = menu->addAction(text(message), this, [this, which] { run(m_commands.*which); });
    action->setEnabled(enabled);
  };
  const bool any = entry != nullptr;
  command(msg::start, &MainWindowCommands::startSelected, any);
  command(msg::stop, &MainWindowCommands::stopSelected, any);
  menu->addSeparator();
  command(msg::editButton, &MainWindowCommands::editSelected, any);
  command(msg::clone, &MainWindowCommands::cloneSelected, any);
  command(msg::deleteButton, &MainWindowCommands::deleteSelected, any);
  QAction* limit = menu->addAction(text(msg::speedLimitMenu), this, [this] { askRowSpeedLimit(selectedRows()); });
  // Offered for top rows, not for segments.
  limit->setEnabled(any && m_list.parentOf(row) == noRow);
  menu->addSeparator();
  command(msg::removeFinishedRows, &MainWindowCommands::removeFinished, true);
  return menu;
}

// Over empty space the index is invalid and row is noRow; the selection stays and the menu still
// opens. popup returns at once, so downloads go on being shown while the menu is open.
void MainWindow::showRowMenu(const QPoint& position) {
  const QModelIndex index = m_listView->indexAt(position);
  const RowId row = DownloadListModel::rowOf(index);
  // A right click on a row outside the selection selects that row alone.
  if (row != noRow && !m_listView->selectionModel()->isRowSelected(index.row(), index.parent())) {
    m_listView->setCurrentIndex(index);
  }
  buildRowMenu(row)->popup(m_listView->viewport()->mapToGlobal(position));
}

// A finished row opens its folder and a failed one shows its log. Rows in another state react only
// as the view itself does.
void MainWindow::rowDoubleClicked(const QModelIndex& index) {
  const RowId row = DownloadListModel::rowOf(index);
  const DownloadEntry* entry = m_list.entry(row);
  if (entry == nullptr) return;
  const std::int32_t state = shownState(*entry, m_messages);
  if (state == stateDone) openRowFolder(row);
  if (state == stateFailed) showRowLog();
}

// The selected row's log, with its last lines in view: why it failed.
void MainWindow::showRowLog() {
  // isHidden tells whether the part itself was hidden, whereas isVisible would also be false under
  // a hidden parent. The other parts are passed on as they are, so only the log's visibility
  // changes.
  if (m_logPart->isHidden())
    setPanelParts(!m_fileNamePart->isHidden(), !m_gaugePart->isHidden(), !m_speedPart->isHidden(), true);
  m_logList->scrollToBottom();
}

// fromLocalFile treats the text as a path, so characters such as # or % in a file name are not
// read as URL syntax. openRowFolder relies on the same.
void MainWindow::openRowFile(RowId row) const {
  const DownloadEntry* entry = m_list.entry(row);
  if (entry == nullptr || entry->savedFile.empty()) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(toQString(entry->savedFile)));
}

void MainWindow::openRowFolder(RowId row) const {
  const DownloadEntry* entry = m_list.entry(row);
  if (entry == nullptr) return;
  const QString folder = folderOf(*entry);
  if (!folder.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// Copies the node name, or the URL text if there is none, with the login data removed so that it
// does not end up on the clipboard.
void MainWindow::copyRowUrl(RowId row) const {
  const DownloadEntry* entry = m_list.entry(row);
  if (entry == nullptr) return;
  const std::string& url = entry->nodeName.empty() ? entry->urlText : entry->nodeName;
  QGuiApplication::clipboard()->setText(toQString(urlWithoutCredentials(url)));
}

}  // namespace pullvex
