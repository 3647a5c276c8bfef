// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as a user meets it: the panel follows the selected row, new rows come
// into view, finished rows keep their image across a restart, and the actions users
// expect (context menu, Delete key, several rows at once, Remove finished rows, the quit
// question).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include "core/download_entry.h"
#include "core/message_table.h"
#include "queue/url_list_file.h"
#include "app/settings_file.h"
#include "ui/download_list_model.h"
#include "ui/gauge_bar.h"
#include "ui/main_window.h"
#include "ui/url_dialog.h"
#include "windows/program_fixture.h"

namespace pullvex::test {

// Takes what the desktop would be asked to open.
class OpenedUrls : public QObject {
  Q_OBJECT
 public:
  OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
  ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.append(url); }
};

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kStart = 2, kStop = 3;

// Posted events and the deferred deletions run.
void settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QTest::qWait(30);
}

class MainWindowActionsTest : public ProgramFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(writePatternFile(docs() / "big.bin", 2 << 20)); }
  QStringList menuEntries(RowId row) {
    QMenu* menu = window().buildRowMenu(row);
    QStringList texts;
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) texts << action->text();
    }
    delete menu;
    return texts;
  }
  QAction* menuAction(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
      if (action->text() == text) return action;
    }
    return nullptr;
  }
  // The last line of the log list lies inside its viewport.
  bool lastLogLineVisible() {
    QListWidget* log = window().logList();
    if (log->count() == 0) return true;
    const QRect rect = log->visualItemRect(log->item(log->count() - 1));
    return log->viewport()->rect().contains(rect);
  }
};

TEST_F(MainWindowActionsTest, ThePanelFollowsTheSelectedParentToItsJoin) {
  addProfile("Segmented", segmentedProfile(3));
  startProgram();
  const RowId row = addThroughDialog(nginx().url("/slow/big.bin"), "Segmented");
  ASSERT_TRUE(runningWithSegments(row, 3));
  select({row});
  ASSERT_TRUE(waitFor([&] { return entry(row).finished == 1; }, 30s)) << entry(row).logText;
  settle();
  QListWidget* log = window().logList();
  ASSERT_GT(log->count(), 0);
  EXPECT_EQ(log->item(log->count() - 1)->text().toStdString(), "Segmented download ended ok");
  EXPECT_EQ(log->count(), static_cast<int>(std::count(entry(row).logText.begin(), entry(row).logText.end(), '\n')) + 1);
  EXPECT_EQ(window().fileNameText()->text().toStdString(), entry(row).shortFile);
  EXPECT_FALSE(entry(row).shortFile.empty());
}

TEST_F(MainWindowActionsTest, TheLogKeepsFollowingAfterStopAndStart) {
  startProgram();
  window().resize(900, 340);  // a log list of a few lines
  const RowId row = addThroughDialog(nginx().url("/slow/big.bin"));
  select({row});
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(waitFor([&] { return entry(row).doneBytes > 0; }));
    window().toolbarAction(kStop)->trigger();
    ASSERT_TRUE(workersEnded());
    window().toolbarAction(kStart)->trigger();
    settle();
  }
  ASSERT_TRUE(waitFor([&] { return window().logList()->count() > 10; }));
  QTest::qWait(300);
  EXPECT_TRUE(lastLogLineVisible());
  QScrollBar* bar = window().logList()->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  // Scrolled up by the user, the log no longer follows new lines.
  bar->setValue(0);
  EXPECT_FALSE(logViewShowsLastLine(window()));
}

TEST_F(MainWindowActionsTest, NewRowsAreScrolledIntoView) {
  startProgram();
  window().resize(900, 400);
  RowId last = noRow;
  for (int i = 0; i < 40; ++i) last = addThroughDialog(nginx().url("/big.bin?" + std::to_string(i)), "Default", false);
  settle();
  QTreeView* view = window().listView();
  EXPECT_EQ(list().activeRow(), noRow) << "nothing was selected by the adding";
  const QRect rect = view->visualRect(window().listModel()->indexOfRow(last));
  EXPECT_TRUE(view->viewport()->rect().contains(rect))
    << rect.y() << " in " << view->viewport()->height() << " scrolled to " << view->verticalScrollBar()->value();
}

// The queue file keeps the Info texts; after a restart they bring the images back.
TEST_F(MainWindowActionsTest, ARowKeptLongIsCutWhenTheListLoadsWithCutLongStringsOn) {
  startProgram();
  const std::string url = "http://127.0.0.1/" + std::string(60, 'q') + ".zip";
  const RowId added = addThroughDialog(url, "Default", false);
  ASSERT_NE(added, noRow);
  EXPECT_EQ(entry(added).urlText, url) << "the preference is off";
  stopProgram();
  // Another copy of the program switched the preference on meanwhile.
  ProgramSettings settings;
  settings.cutLongStrings = 1;
  ProfileNameTable names;
  names.assign({"Default"});
  const std::filesystem::path env = m_env.envDir() / "Pullvex";
  ASSERT_TRUE(storeSettings({env.string(), ""}, settings, names.names(), StoreMode::use, {}).envWritten);

  startProgram();
  const std::vector<RowId> rows = list().children(noRow);
  ASSERT_EQ(rows.size(), 1u);
  const std::string cut = url.substr(0, 25) + "(...)" + url.substr(url.size() - 25);
  EXPECT_EQ(entry(rows[0]).urlText, cut);
  const DownloadListModel& model = *window().listModel();
  EXPECT_EQ(model.data(model.indexOfRow(rows[0])).toString().toStdString(), cut);
}

TEST_F(MainWindowActionsTest, AfterARestartFinishedAndFailedRowsShowTheirOwnImage) {
  startProgram();
  ASSERT_TRUE(writePatternFile(docs() / "small.bin", 1000));
  const RowId done = addThroughDialog(nginx().url("/small.bin"));
  const RowId failed = addThroughDialog(nginx().url("/status/404"));
  const RowId waiting = addThroughDialog(nginx().url("/small.bin"), "Default", false);
  (void)waiting;
  ASSERT_TRUE(waitFor([&] { return entry(done).finished == 1 && entry(failed).finished == 1; }));
  stopProgram();

  startProgram();
  const std::vector<RowId> rows = list().children(noRow);
  ASSERT_EQ(rows.size(), 3u);
  const MessageTable& messages = m_program->messages();
  const int32_t expected[] = {stateDone, stateFailed, stateWaiting};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    DownloadEntry& e = *list().entry(rows[i]);
    EXPECT_EQ(e.state, stateWaiting) << "the state itself stays";
    EXPECT_EQ(shownState(e, messages), expected[i]) << e.infoText;
    const DownloadListModel& model = *window().listModel();
    const QVariant shown = model.data(model.indexOfRow(rows[i]), Qt::DecorationRole);
    const QPixmap image = ImageLibrary(QStringLiteral("/nonexistent"))
                            .pixmap(stateImageName(expected[i]),
                                    QSize(DownloadListModel::stateImageSize, DownloadListModel::stateImageSize));
    EXPECT_EQ(shown.value<QPixmap>().toImage(), image.toImage()) << e.infoText;
  }
  // Double-click on the finished row opens its folder.
  OpenedUrls opened;
  const QModelIndex index = window().listModel()->indexOfRow(rows[0]);
  emit window().listView()->doubleClicked(index);
  ASSERT_EQ(opened.urls.size(), 1);
  EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), saveDir().string());
}

TEST_F(MainWindowActionsTest, TheContextMenuOpensCopiesAndRunsTheCommands) {
  startProgram();
  ASSERT_TRUE(writePatternFile(docs() / "small.bin", 1000));
  const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(nginx().port()) + "/auth/small.bin";
  const RowId row = addThroughDialog(url);
  ASSERT_TRUE(waitFor([&] { return entry(row).finished == 1; }));
  const QStringList expected = {QStringLiteral("Open file"),      QStringLiteral("Open containing folder"),
                                QStringLiteral("Copy URL"),       QStringLiteral("Start"),
                                QStringLiteral("Stop"),           QStringLiteral("Edit"),
                                QStringLiteral("Clone"),          QStringLiteral("Delete"),
                                QStringLiteral("Speed limit..."), QStringLiteral("Remove finished rows")};
  EXPECT_EQ(menuEntries(row), expected);
  OpenedUrls opened;
  QMenu* menu = window().buildRowMenu(row);
  menuAction(menu, QStringLiteral("Open file"))->trigger();
  menuAction(menu, QStringLiteral("Open containing folder"))->trigger();
  menuAction(menu, QStringLiteral("Copy URL"))->trigger();
  delete menu;
  ASSERT_EQ(opened.urls.size(), 2);
  EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), (saveDir() / "small.bin").string());
  EXPECT_EQ(opened.urls[1].toLocalFile().toStdString(), saveDir().string());
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), nginx().url("/auth/small.bin"));

  select({row});
  menu = window().buildRowMenu(row);
  menuAction(menu, QStringLiteral("Delete"))->trigger();
  delete menu;
  EXPECT_FALSE(list().contains(row));
  EXPECT_TRUE(fs::exists(saveDir() / "small.bin"));
}

TEST_F(MainWindowActionsTest, SeveralRowsStopAndGoTogetherAndTheDeleteKeyDeletes) {
  startProgram();
  ASSERT_TRUE(writePatternFile(docs() / "small.bin", 1000));
  const RowId first = addThroughDialog(nginx().url("/slow/big.bin"));
  const RowId second = addThroughDialog(nginx().url("/slow/big.bin"));
  const RowId finished = addThroughDialog(nginx().url("/small.bin"));
  ASSERT_TRUE(waitFor(
    [&] { return entry(finished).finished == 1 && entry(first).doneBytes > 0 && entry(second).doneBytes > 0; }));
  select({first, second});
  EXPECT_EQ(window().selectedRows(), (std::vector<RowId>{first, second}));
  window().toolbarAction(kStop)->trigger();
  EXPECT_EQ(entry(first).running, 0);
  EXPECT_EQ(entry(second).running, 0);
  ASSERT_TRUE(workersEnded());

  window().buildRowMenu(noRow)->actions().last()->trigger();  // "Remove finished rows"
  EXPECT_FALSE(list().contains(finished));
  EXPECT_TRUE(fs::exists(saveDir() / "small.bin")) << "the file stays";

  select({first, second});
  m_program->settings().askBeforeDelete = 0;  // the question about their files: tests/windows/own_file_test.cpp
  window().listView()->setFocus();
  QTest::keyClick(window().listView(), Qt::Key_Delete);
  EXPECT_EQ(list().childCount(noRow), 0);
}

// Quit while a download runs asks once; "Cancel" keeps everything running, and with
// the question turned off Quit stops the workers at once.
TEST_F(MainWindowActionsTest, QuitWhileDownloadsRunAsksFirstUnlessTurnedOff) {
  startProgram();
  const RowId row = addThroughDialog(nginx().url("/slow/big.bin"));
  ASSERT_TRUE(waitFor([&] { return entry(row).doneBytes > 0; }));
  QString asked;
  QTimer::singleShot(100ms, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    asked = box->text();
    for (QAbstractButton* button : box->buttons()) {
      if (box->buttonRole(button) == QMessageBox::RejectRole) button->click();
    }
  });
  window().close();
  EXPECT_TRUE(asked.contains(QStringLiteral("stop them"))) << asked.toStdString();
  EXPECT_FALSE(m_program->quitRequested());
  EXPECT_EQ(entry(row).running, 1);

  m_program->settings().askBeforeQuit = 0;
  window().close();
  EXPECT_TRUE(m_program->quitRequested());
  stopProgram();
  // The shutdown stopped the worker; the row stays for a later Start.
  startProgram();
  ASSERT_EQ(list().childCount(noRow), 1);
}

// The keys a Linux user reaches for: Ctrl+A selects every row, Ctrl+N and Insert open
// Add, F1 the About window of the Help menu.
TEST_F(MainWindowActionsTest, TheDesktopsKeysSelectAllAddAndShowAbout) {
  startProgram();
  for (int i = 0; i < 3; ++i) ASSERT_NE(addThroughDialog(nginx().url("/big.bin"), "Default", false), noRow);
  window().show();
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  window().listView()->setFocus();
  QTest::keyClick(&window(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(window().listView()->selectionModel()->selectedRows().size(), 3);
  const auto dialogs = [this] { return m_frontEnd->urlDialogs()->openDialogs().size(); };
  QTest::keyClick(&window(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(dialogs(), 1);
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  QTest::keyClick(&window(), Qt::Key_Insert);
  EXPECT_EQ(dialogs(), 2);
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  EXPECT_EQ(window().aboutWindow(), nullptr);
  QTest::keyClick(&window(), Qt::Key_F1);
  EXPECT_NE(window().aboutWindow(), nullptr);
  const QList<QAction*> menus = window().menuBar()->actions();
  ASSERT_EQ(menus.size(), 3);
  EXPECT_EQ(menus.back()->text(), QStringLiteral("&Help"));
  EXPECT_EQ(menus.back()->menu()->actions().front()->text(), QStringLiteral("About..."));
}

TEST_F(MainWindowActionsTest, SaveListTheEndedQueueAndADoubleClickedFailedRowSayWhatHappened) {
  startProgram();
  window().show();
  window().setPanelParts(true, true, true, false);  // the log hidden
  const RowId done = addThroughDialog(nginx().url("/big.bin"), "Default", false);
  const RowId failed = addThroughDialog(nginx().url("/missing.bin"), "Default", false);
  m_program->startQueue();
  ASSERT_TRUE(waitFor([&] { return entry(done).finished == 1 && entry(failed).finished == 1; }));
  EXPECT_TRUE(waitFor(
    [&] { return window().queueStatus()->text().startsWith(QStringLiteral("Queue: running, nothing waiting")); }, 3s))
    << window().queueStatus()->text().toStdString();

  window().toolbarAction(7)->trigger();  // "Save list"
  EXPECT_EQ(window().statusBar()->currentMessage(), QStringLiteral("The list of downloads is saved"));

  // The gauge speaks the list's style too.
  select({done});
  QTest::qWait(50);
  const auto* gauge = window().findChild<GaugeBar*>();
  ASSERT_NE(gauge, nullptr);
  EXPECT_EQ(gauge->text(), QStringLiteral("2.0 MiB / 2.0 MiB"));
  EXPECT_EQ(gauge->toolTip(), QStringLiteral("2,097,152 / 2,097,152 bytes"));

  select({failed});
  const QModelIndex cell = window().listModel()->indexOfRow(failed);
  QTest::mouseDClick(window().listView()->viewport(), Qt::LeftButton, {},
                     window().listView()->visualRect(cell).center());
  EXPECT_FALSE(window().logList()->isHidden());
  EXPECT_TRUE(lastLogLineVisible());
}

}  // namespace
}  // namespace pullvex::test

#include "main_window_actions_test.moc"
