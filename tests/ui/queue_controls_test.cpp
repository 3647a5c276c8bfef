// SPDX-License-Identifier: GPL-3.0-or-later
// The queue's controls on the main window: the toolbar button, the Project menu items
// and the status line.
#include <gtest/gtest.h>

#include <QLocale>
#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>

#include "core/download_list.h"
#include "core/program_settings.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

namespace pullvex {
namespace {

// Checks that the main window passes queue commands out and shows the queue's state, without a
// real queue behind it. Triggering the button or a menu item merely calls startQueue or stopQueue,
// recorded here in calls; the window changes its look when showQueueState is called. The test
// therefore plays the queue's part and reports a new state after a trigger. The window is
// destroyed before the fixture's list, settings and calls, which its callbacks and constructor
// were given.
class QueueControlsTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window = std::make_unique<MainWindow>(list, messages, settings, QStringLiteral(PULLVEX_PROGDIR));
    MainWindowCommands commands;
    commands.startQueue = [this] { calls.push_back("start"); };
    commands.stopQueue = [this] { calls.push_back("stop"); };
    window->setCommands(std::move(commands));
    window->show();
  }
  void TearDown() override {
    window.reset();
    UiTest::TearDown();
  }

  DownloadList list;
  ProgramSettings settings;
  std::unique_ptr<MainWindow> window;
  std::vector<std::string> calls;
};

TEST_F(QueueControlsTest, TheButtonOffersWhatTheStateAllowsAndTheStatusLineFollows) {
  QAction* button = window->queueButton();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(window->toolbarAction(8), button);
  EXPECT_TRUE(window->toolbar()->widgetForAction(button)->isVisible());
  EXPECT_EQ(button->text(), QStringLiteral("Start queue"));
  EXPECT_FALSE(button->icon().isNull());
  EXPECT_EQ(window->queueStatus()->text(), QStringLiteral("Queue: stopped"));
  EXPECT_TRUE(window->statusBar()->isVisible());
  EXPECT_TRUE(window->startQueueItem()->isEnabled());
  EXPECT_FALSE(window->stopQueueItem()->isEnabled());

  button->trigger();
  window->showQueueState(true, QStringLiteral("Queue: running, 3 of 12 left    Total speed: 1.50 KB/s"));
  EXPECT_EQ(button->text(), QStringLiteral("Stop queue"));
  EXPECT_EQ(window->queueStatus()->text(), QStringLiteral("Queue: running, 3 of 12 left    Total speed: ") +
                                             QLocale().formattedDataSize(1536, 2) + QStringLiteral("/s"));
  EXPECT_FALSE(window->startQueueItem()->isEnabled());
  EXPECT_TRUE(window->stopQueueItem()->isEnabled());

  button->trigger();
  window->showQueueState(false, QStringLiteral("Queue: stopped"));
  window->startQueueItem()->trigger();
  window->showQueueState(true, QStringLiteral("Queue: running, 0 of 0 left"));
  window->stopQueueItem()->trigger();
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "stop", "start", "stop"}));
}

}  // namespace
}  // namespace pullvex
