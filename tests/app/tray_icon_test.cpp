// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon's menu and tooltip with the real program in-process, and "Close to
// tray": the close button hides the window while a tray holds the icon, and quits as
// before when none does.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "app/tray_icon.h"
#include "in_process_program.h"
#include "queue/queue_runner.h"
#include "ui/main_window.h"

namespace pullvex {
namespace {

// Drives a TrayIcon and the main window inside the running program. Menu entries are looked up by
// their text and triggered as a click would, and the effect is then read from the queue, the
// tooltip or the window. The close test needs no tray icon: a variable of its own tells the window
// whether a tray is there.
class TrayIconTest : public test::InProcessProgram {
 protected:
  // The text must match exactly. Without a match the result is null, and the callers use it at
  // once.
  QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
};

TEST_F(TrayIconTest, TheMenuShowsAddsAndRunsTheQueueAndTheTooltipCountsTheRunningDownloads) {
  ASSERT_TRUE(test::writePatternFile(m_docs.path() / "slow.bin", 2 * 1024 * 1024));
  setDefaultProfile(0);
  startProgram();
  TrayIcon tray(*m_program, *m_frontEnd);
  QStringList entries;
  for (QAction* a : tray.menu()->actions())
    if (!a->isSeparator()) entries << a->text();
  EXPECT_EQ(entries, (QStringList{QStringLiteral("Show Pullvex"), QStringLiteral("Add"), QStringLiteral("Start queue"),
                                  QStringLiteral("Stop queue"), QStringLiteral("Quit")}));
  EXPECT_EQ(tray.toolTip(), QStringLiteral("Pullvex: 0 running, 0 B/s"));

  action(tray.menu(), QStringLiteral("Start queue"))->trigger();
  EXPECT_TRUE(m_program->queue()->running());
  // Brings the entries up to date with the queue before their state is checked.
  tray.refresh();
  EXPECT_FALSE(action(tray.menu(), QStringLiteral("Start queue"))->isEnabled());
  action(tray.menu(), QStringLiteral("Stop queue"))->trigger();
  EXPECT_FALSE(m_program->queue()->running());

  const RowId row = download("/slow/slow.bin");
  // Only the start is compared, because the speed after the comma changes. The wait handles events
  // for up to ten seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray.toolTip().startsWith(QStringLiteral("Pullvex: 1 running, ")); }, 10000))
    << tray.toolTip().toStdString();
  (void)row;

  m_frontEnd->mainWindow()->hide();
  action(tray.menu(), QStringLiteral("Show Pullvex"))->trigger();
  EXPECT_TRUE(m_frontEnd->mainWindow()->isVisible());

  if (const char* dir = std::getenv("PULLVEX_SCREENSHOT_DIR")) {
    tray.menu()->popup(QPoint(40, 40));
    QTest::qWait(300);
    tray.menu()->grab().save(QString::fromUtf8(dir) + QStringLiteral("/tray_menu.png"));
    tray.menu()->hide();
  }
}

TEST_F(TrayIconTest, CloseToTrayHidesTheWindowOnlyWhileATrayHoldsTheIcon) {
  setDefaultProfile(0);
  startProgram();
  MainWindow* window = m_frontEnd->mainWindow();
  ASSERT_NE(window, nullptr);
  m_program->settings().closeToTray = 1;
  bool trayShown = true;
  // The window asks this at each close. trayShown is captured by reference, so changing it later
  // changes the answer.
  window->setHideOnClose([&] { return trayShown && m_program->settings().closeToTray != 0; });
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(m_program->quitRequested());
  // The first close only hid the window; it is shown again so that the second close acts on a
  // visible one.
  window->show();
  trayShown = false;
  window->close();
  EXPECT_TRUE(m_program->quitRequested());
}

}  // namespace
}  // namespace pullvex
