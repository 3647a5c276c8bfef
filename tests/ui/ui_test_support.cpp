// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui_test_support.h"

#include <cstdlib>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace pullvex::test {

namespace {

// The application goes before the program's exit handlers run: Qt's own statics may
// already be gone by then.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    // Deletions still waiting are carried out while the application exists, because widgets can't
    // be destroyed after it.
    runPostedEvents();
    delete QCoreApplication::instance();
  }
};

// The environment is registered before main runs, and googletest takes ownership of it. The
// variable exists just to make that call happen.
[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace

QApplication& uiApplication() {
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so they are
  // static and not locals.
  static int argc = 1;
  static char name[] = "ui_test";
  static char* argv[] = {name, nullptr};
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return *new QApplication(argc, argv);
}

void runPostedEvents() {
  // Handling one event can post others, such as a closed window that asks for its deletion, so the
  // queue is gone through three times.
  for (int round = 0; round < 3; ++round) {
    QCoreApplication::processEvents();
    // Outside a running event loop processEvents() leaves deferred deletions alone, so they are
    // sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

UiTest::UiTest() { uiApplication(); }

void UiTest::SetUp() {
  m_temp = std::make_unique<TempDir>("pullvex-ui");
  m_override = std::make_unique<PullvexEnvOverride>(m_temp->path());
}

void UiTest::TearDown() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    widget->close();
  }
  runPostedEvents();
  // The override goes before the directory that it points to, and both go after the windows, whose
  // closing may still read or write files.
  m_override.reset();
  m_temp.reset();
}

}  // namespace pullvex::test
