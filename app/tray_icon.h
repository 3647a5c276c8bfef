// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon in the desktop's tray (StatusNotifierItem through
// QSystemTrayIcon): its tooltip says how many downloads run and their total speed,
// its menu shows the window, opens the Add/Edit URL dialog, starts or stops the queue
// and quits. With "Close to tray" on, the window's close button hides the window
// while the tray has the icon.
#pragma once

#include <cstdint>
#include <memory>

#include <QObject>
#include <QString>
#include <QTimer>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace pullvex {

class Program;
class ProgramExtension;
class QtFrontEnd;

class MessageTable;

// "Pullvex: 2 running, 1.5 MB/s" for running downloads at bytesPerSecond together.
[[nodiscard]] QString trayToolTip(const MessageTable& messages, int running, std::int64_t bytesPerSecond,
                                  char decimalPoint);

class TrayIcon final : public QObject {
  Q_OBJECT
 public:
  TrayIcon(Program& program, QtFrontEnd& frontEnd);
  ~TrayIcon() override;

  // Takes the running count and speed again, and the queue's state for the menu.
  void refresh();
  [[nodiscard]] QMenu* menu() const { return m_menu.get(); }
  [[nodiscard]] QString toolTip() const;
  [[nodiscard]] bool shown() const;

 private:
  void showWindow();

  Program& m_program;
  QtFrontEnd& m_frontEnd;
  std::unique_ptr<QMenu> m_menu;
  std::unique_ptr<QSystemTrayIcon> m_icon;
  QAction* m_startQueue = nullptr;
  QAction* m_stopQueue = nullptr;
  QTimer m_timer;
};

// The tray icon as a part of the program, from start-up to shutdown.
[[nodiscard]] std::unique_ptr<ProgramExtension> makeTrayExtension(QtFrontEnd& frontEnd);

}  // namespace pullvex
