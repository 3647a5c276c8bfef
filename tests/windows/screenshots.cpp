// SPDX-License-Identifier: GPL-3.0-or-later
// The screenshots of docs/screenshots, taken from the real program with the real worker
// against a loopback nginx. Not tests: a program of their own, outside the suite, that
// scripts/screenshot_windows.sh runs under Xvfb (QT_QPA_PLATFORM=xcb) with
// PULLVEX_SHOT_DIR set.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QGuiApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimeEdit>
#include <QTreeView>

#include "ui/download_list_model.h"
#include "ui/application_views.h"
#include "ui/main_window.h"
#include "ui/prefs_window.h"
#include "ui/url_dialog.h"
#include "windows/program_fixture.h"

namespace pullvex::test {
namespace {

using namespace std::chrono_literals;

// Sets up scenes in the running program and saves each as a picture of the whole screen. SetUp
// takes the target folder from the environment and prepares the served files; each scene then
// starts the program, places the main window, brings rows, a menu or a dialog into the wanted
// state and calls shoot. The schedule scenes share one helper and differ in language and file
// name. Positions are fixed screen coordinates, so the main window has to be placed before
// anything is laid over it.
class Screenshots : public ProgramFixture {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("PULLVEX_SHOT_DIR");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no scene runs without a
    // folder.
    ASSERT_TRUE(dir != nullptr && *dir != '\0') << "PULLVEX_SHOT_DIR names no folder for the screenshots";
    m_shotDir = dir;
    // Set before the first nginx() call, which copies the rate. At 48 KiB per second one
    // connection needs 512 seconds for the 24 MiB file, so it is still running when the picture is
    // taken.
    slowRate = 48 * 1024;
    ASSERT_TRUE(writePatternFile(docs() / "debian-12.4.0-amd64-netinst.iso", 24 << 20));
    ASSERT_TRUE(writePatternFile(docs() / "Release", 150000));
  }
  // The whole screen, popups included.
  void shoot(const std::string& name) {
    // qWait keeps the event loop running, so pending layout and painting get done before the grab.
    QTest::qWait(1200);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    // save returns false when the file cannot be written, for example because the folder does not
    // exist.
    ASSERT_TRUE(screen.save(QString::fromStdString((m_shotDir / name).string())));
  }
  void placeWindow() {
    window().setGeometry(0, 0, 1000, 620);
    QTest::qWait(300);
  }
  std::filesystem::path m_shotDir;
};

TEST_F(Screenshots, SegmentedDownloadInProgress) {
  addProfile("Segmented", segmentedProfile(8));
  startProgram();
  placeWindow();
  const RowId done = addThroughDialog(nginx().url("/Release"));
  // Waiting here puts a finished row in the picture beside the running one.
  ASSERT_TRUE(waitFor([&] { return entry(done).finished == 1; }));
  const RowId row = addThroughDialog(nginx().url("/slow/debian-12.4.0-amd64-netinst.iso"), "Segmented");
  ASSERT_TRUE(runningWithSegments(row, 8));
  select({row});
  QTest::qWait(4000);  // the speed-o-meter's first seconds
  shoot("segmented_download.png");
}

TEST_F(Screenshots, RowContextMenu) {
  startProgram();
  placeWindow();
  const RowId done = addThroughDialog(nginx().url("/Release"));
  ASSERT_TRUE(waitFor([&] { return entry(done).finished == 1; }));
  const RowId running = addThroughDialog(nginx().url("/slow/debian-12.4.0-amd64-netinst.iso"));
  ASSERT_TRUE(waitFor([&] { return entry(running).doneBytes > 0; }));
  select({done});
  QTreeView* view = window().listView();
  // visualRect answers in viewport coordinates, hence the mapping through the viewport rather than
  // the view.
  const QRect rect = view->visualRect(window().listModel()->indexOfRow(done));
  QMenu* menu = window().buildRowMenu(done);
  // popup returns at once, where exec would block until the menu closed and shoot could not run.
  menu->popup(view->viewport()->mapToGlobal(rect.center()));
  shoot("context_menu.png");
  menu->close();
}

TEST_F(Screenshots, GermanAddDialog) {
  // Both variables are set before the program starts and stay set until the test body ends, after
  // the picture.
  ScopedEnv language("LANGUAGE", "de");
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  startProgram();
  placeWindow();
  window().toolbarAction(0)->trigger();
  UrlDialog* dialog = lastDialog();
  ASSERT_NE(dialog, nullptr);
  // The dialog is filled but not submitted, so nothing is fetched from this URL.
  dialog->urlField()->setText(QStringLiteral("http://mirror.example.net/iso/debian-12.4.0-amd64-netinst.iso"));
  dialog->move(180, 140);
  shoot("add_dialog_de.png");
}

// The schedule page of the preferences, as a user sets up a night's downloads.
class ScheduleShots : public Screenshots {
 protected:
  void shootSchedulePage(const std::string& name) {
    startProgram();
    placeWindow();
    m_frontEnd->views()->prefs().openPrefsWindow();
    PrefsWindow* prefs = m_frontEnd->views()->prefs().window();
    ASSERT_NE(prefs, nullptr);
    // findChild looks up by object name and gives null when nothing matches; the results are used
    // directly, so these names must agree with those in the preferences window.
    prefs->findChild<QCheckBox*>(QStringLiteral("scheduleOn"))->setChecked(true);
    for (const char* weekend : {"scheduleDay5", "scheduleDay6"})
      prefs->findChild<QCheckBox*>(QLatin1String(weekend))->setChecked(false);
    prefs->findChild<QTimeEdit*>(QStringLiteral("scheduleStart"))->setTime(QTime(23, 0));
    prefs->findChild<QCheckBox*>(QStringLiteral("scheduleStopOn"))->setChecked(true);
    // The stop time is earlier in the day than the start, so the window runs over midnight: 23:00
    // to 6:30 is seven and a half hours.
    prefs->findChild<QTimeEdit*>(QStringLiteral("scheduleStop"))->setTime(QTime(6, 30));
    prefs->findChild<QComboBox*>(QStringLiteral("whenQueueDone"))->setCurrentIndex(2);
    // Rows count from 0, so this shows the fifth page.
    prefs->pageList()->setCurrentRow(4);
    prefs->move(160, 90);
    shoot(name);
  }
};

TEST_F(ScheduleShots, SchedulePage) { shootSchedulePage("schedule.png"); }

TEST_F(ScheduleShots, GermanSchedulePage) {
  ScopedEnv language("LANGUAGE", "de");
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  shootSchedulePage("schedule_de.png");
}

}  // namespace
}  // namespace pullvex::test
