// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QPointer>

#include "ui/error_windows.h"
#include "ui/segment_warning.h"
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace pullvex {
namespace {

// Checks the two ways the program interrupts the user: error windows that stand side by side
// without blocking, and a segment warning that holds its caller until it is answered. A closed
// error window is deleted later by the event loop, so the test runs the posted events before it
// expects the window gone.
class ErrorWindowsTest : public test::UiTest {};

TEST_F(ErrorWindowsTest, TwoErrorsOpenTwoWindowsAndClosingOneKeepsTheOther) {
  ErrorWindows errors(messages);
  errors.showErrorWindow("first\nwith a second line");
  errors.showErrorWindow("second");
  auto open = errors.openWindows();
  ASSERT_EQ(open.size(), 2);
  EXPECT_EQ(open[0]->windowTitle(), QStringLiteral("Error"));
  EXPECT_EQ(open[0]->text(), QStringLiteral("first\nwith a second line"));
  EXPECT_FALSE(open[0]->isModal());
  // A QPointer turns null when its object is deleted, which lets the test watch the deletion
  // without touching a dead window.
  QPointer<ErrorWindow> first = open[0];
  first->close();
  EXPECT_FALSE(first.isNull()) << "disposed of only after its own event";
  test::runPostedEvents();
  EXPECT_TRUE(first.isNull());
  open = errors.openWindows();
  ASSERT_EQ(open.size(), 1);
  EXPECT_EQ(open[0]->text(), QStringLiteral("second"));
}

TEST_F(ErrorWindowsTest, SegmentWarningIsModalAndReturnsWhenAnswered) {
  SegmentWarningDialog warning(messages);
  bool sawBox = false;
  // Armed before the call because showSegmentWarning does not return until the box is answered;
  // the timer fires inside the box's own event loop.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      sawBox = box->windowTitle() == QStringLiteral("Segment warning");
      box->buttons().first()->click();
    }
  });
  // Never left waiting: whatever is still modal after a while is closed.
  QTimer::singleShot(5000, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  warning.showSegmentWarning();
  EXPECT_TRUE(sawBox);
}

}  // namespace
}  // namespace pullvex
