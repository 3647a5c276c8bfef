// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tray_icon.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/program.h"
#include "app/qt_front_end.h"
#include "core/message_ids.h"
#include "engine/rate_sampler.h"
#include "engine/worker_launcher.h"
#include "engine/worker_stop.h"
#include "queue/queue_runner.h"
#include "ui/main_window.h"
#include "ui/url_dialog.h"

namespace pullvex {

namespace {

// Builds the tray menu and, where the desktop offers a tray, an icon that shares it. A timer and
// the opening of the menu both lead to refresh(), which takes the tooltip from the download list
// and switches the two queue actions. The engine and the main window are looked up at the moment
// of a click, since either may be null. The extension creates the TrayIcon in startWatching and
// destroys it in stopWatching, so its callbacks live only between those two calls.
QString text(Program& program, int id) { return QString::fromStdString(program.messages().text(id)); }

}  // namespace

// No space or punctuation is added between the parts, so the message text has to bring its own.
QString trayToolTip(const MessageTable& messages, int running, std::int64_t bytesPerSecond, char decimalPoint) {
  return QStringLiteral("Pullvex: ") + QString::number(running) +
         QString::fromStdString(messages.text(msg::trayRunning)) +
         QString::fromStdString(rateText(bytesPerSecond, decimalPoint));
}

TrayIcon::TrayIcon(Program& program, QtFrontEnd& frontEnd)
    : m_program(program), m_frontEnd(frontEnd), m_menu(std::make_unique<QMenu>()) {
  m_menu->setObjectName(QStringLiteral("trayMenu"));
  // The queue's entries as they are when the menu opens, not as the last tick saw them.
  connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayIcon::refresh);
  m_menu->addAction(text(program, msg::showPullvex), this, [this] { showWindow(); });
  m_menu->addAction(text(program, msg::addButton), this, [this] {
    if (Engine* engine = m_program.engine()) engine->urlDialog.openUrlDialog(DialogFill{});
  });
  m_menu->addSeparator();
  // The menu owns both actions. refresh() uses the pointers unchecked, so they must be set before
  // the first call at the end of the constructor.
  m_startQueue = m_menu->addAction(text(program, msg::startQueue), this, [this] { m_program.startQueue(); });
  m_stopQueue = m_menu->addAction(text(program, msg::stopQueue), this, [this] { m_program.stopQueue(); });
  m_menu->addSeparator();
  m_menu->addAction(text(program, msg::quit), this, [this] {
    if (MainWindow* window = m_frontEnd.mainWindow()) window->quitFromMenu();
  });
  // Without a tray m_icon stays null: shown() is then false, so the close button does not hide the
  // window where nothing could bring it back.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    m_icon = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
    // The icon does not take ownership of the menu. m_menu is declared before m_icon, so the icon
    // is destroyed first and never points to a dead menu.
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger) showWindow();
    });
    m_icon->show();
  }
  // Both conditions are read when the window asks, so a changed setting counts at the next close.
  if (MainWindow* window = m_frontEnd.mainWindow())
    window->setHideOnClose([this] { return shown() && m_program.settings().closeToTray != 0; });
  connect(&m_timer, &QTimer::timeout, this, &TrayIcon::refresh);
  m_timer.start(1000);
  refresh();
}

// The window's hide function captured this object, so it is taken back before the object goes.
TrayIcon::~TrayIcon() {
  if (MainWindow* window = m_frontEnd.mainWindow()) window->setHideOnClose({});
}

namespace {

class TrayExtension final : public ProgramExtension {
 public:
  explicit TrayExtension(QtFrontEnd& frontEnd) : m_frontEnd(frontEnd) {}
  void startWatching(Program& program) override { m_tray = std::make_unique<TrayIcon>(program, m_frontEnd); }
  void stopWatching(Program&) override { m_tray.reset(); }

 private:
  QtFrontEnd& m_frontEnd;
  std::unique_ptr<TrayIcon> m_tray;
};

}  // namespace

std::unique_ptr<ProgramExtension> makeTrayExtension(QtFrontEnd& frontEnd) {
  return std::make_unique<TrayExtension>(frontEnd);
}

bool TrayIcon::shown() const { return m_icon && m_icon->isVisible(); }

QString TrayIcon::toolTip() const {
  int running = 0;
  std::int64_t speed = 0;
  DownloadList& list = m_program.list();
  // Only top-level rows are visited, so a download split into segments counts once.
  for (const RowId row : list.children(noRow)) {
    const DownloadEntry* entry = list.entry(row);
    if (!entry || !entryRunning(*entry)) continue;
    ++running;
    // A negative sample counts as zero: 2000 and -1 give 2000, not 1999.
    speed += std::max<std::int64_t>(0, entry->rateHistory.back());
  }
  const Engine* engine = m_program.engine();
  return trayToolTip(m_program.messages(), running, speed, engine ? engine->locale.decimalPoint : '.');
}

void TrayIcon::refresh() {
  // Without a queue object the queue counts as stopped: start is enabled, stop is not.
  const bool queueRuns = m_program.queue() != nullptr && m_program.queue()->running();
  m_startQueue->setEnabled(!queueRuns);
  m_stopQueue->setEnabled(queueRuns);
  if (m_icon) m_icon->setToolTip(toolTip());
}

void TrayIcon::showWindow() { m_frontEnd.raiseMainWindow({}); }

}  // namespace pullvex
