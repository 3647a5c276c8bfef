// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLocale>
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QUrl>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QTest>
#include <QHeaderView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "core/message_ids.h"
#include "pullvex_config.h"
#include "core/download_list.h"
#include "core/program_settings.h"
#include "ui/about_window.h"
#include "ui/gauge_bar.h"
#include "ui/dropped_url.h"
#include "ui/main_window.h"
#include "ui/speedometer.h"
#include "ui_test_support.h"

namespace pullvex {
namespace {

// Drives a real, shown main window over its own download list and settings. Settings reach it
// through applySettings, rows and the active row come from the list, and what the user does goes
// back out through the callbacks of setCommands and the drop handlers. Layout, painting and row
// changes partly wait for the event loop, so tests run posted events before they measure anything.
// The tests without the fixture check plain functions: column widths, the kernel release check and
// the reading of dropped links.
class MainWindowTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window = std::make_unique<MainWindow>(list, messages, settings, QStringLiteral(PULLVEX_PROGDIR));
    // Shown for real, because isVisible is false for every part of a window that is not shown.
    window->show();
  }
  void TearDown() override {
    // The window goes before the base fixture undoes its own set-up, the reverse of SetUp.
    window.reset();
    UiTest::TearDown();
  }

  RowId add(const std::string& url, int32_t segmented = 0, RowId parent = noRow) {
    DownloadEntry templ;
    templ.urlText = url;
    templ.segmented = segmented;
    return list.insertFromTemplate(templ, messages, parent);
  }

  // The list and settings stand before the window that is built on them, so destruction in reverse
  // order also lets them outlive it.
  DownloadList list;
  ProgramSettings settings;
  std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, StartsWithTitleInitialTextsAndEveryPartShown) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Pullvex"));
  EXPECT_EQ(window->speedDisplay()->text(), QStringLiteral("0 B/s"));
  EXPECT_EQ(window->progressGauge()->text(), QStringLiteral("Progress"));
  for (QWidget* part :
       {window->fileNamePart(), window->gaugePart(), window->speedPart(), window->detailRow(), window->logPart()}) {
    EXPECT_TRUE(part->isVisible());
  }
  const char* buttons[] = {"Add", "Delete", "Start", "Stop", "Clone", "Edit", "Preferences", "Save list"};
  // The number given to toolbarAction is the button's place, 0 for Add up to 7 for Save list.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(window->toolbarAction(i)->text(), QString::fromLatin1(buttons[i]));
}

TEST_F(MainWindowTest, DetailRowGoesWhenItsThreePartsAreHidden) {
  // The four numbers are the hide settings, where 1 hides; the two flags are the visibility
  // expected of the detail row and the log. In {1, 1, 0, 0} the speed part alone still keeps the
  // detail row, and {1, 1, 1, 0} makes it go.
  const struct {
    int fileName, gauge, speed, info;
    bool detailRow, log;
  } cases[] = {
    {1, 0, 0, 0, true, true},  {1, 1, 0, 0, true, true},   {1, 1, 1, 0, false, true},
    {0, 1, 1, 1, true, false}, {1, 1, 1, 1, false, false},
  };
  for (const auto& c : cases) {
    settings.hideFileName = c.fileName;
    settings.hideGauge = c.gauge;
    settings.hideSpeedometer = c.speed;
    settings.hideInfo = c.info;
    window->applySettings(settings);
    EXPECT_EQ(window->detailRow()->isVisible(), c.detailRow);
    EXPECT_EQ(window->logPart()->isVisible(), c.log);
    // isVisibleTo looks at the part and its parents below the window, so a part in a hidden detail
    // row counts as hidden too.
    EXPECT_EQ(window->fileNamePart()->isVisibleTo(window.get()), c.fileName == 0);
    EXPECT_EQ(window->gaugePart()->isVisibleTo(window.get()), c.gauge == 0);
    EXPECT_EQ(window->speedPart()->isVisibleTo(window.get()), c.speed == 0);
  }
  // The last case has left all four hide settings on.
  EXPECT_TRUE(window->listView()->isVisible()) << "the list always stays";
  EXPECT_TRUE(window->splitter()->handle(1)->isVisible()) << "and so does the balance bar";
  // Entry 1 of the sizes is the height of the lower pane, which must shrink to almost nothing
  // instead of leaving an empty area.
  EXPECT_LE(window->splitter()->sizes().value(1), 10) << "the bar sits at the bottom";
  // Only the log is asked for again; its pane must not stay at the collapsed height.
  settings.hideInfo = 0;
  window->applySettings(settings);
  EXPECT_GT(window->splitter()->sizes().value(1), 50) << "the log gets its height back";
}

TEST_F(MainWindowTest, ToolbarTakesTheThreeLooks) {
  // The place in this array is the value of toolbarAppearance.
  const Qt::ToolButtonStyle styles[] = {Qt::ToolButtonTextUnderIcon, Qt::ToolButtonIconOnly, Qt::ToolButtonTextOnly};
  for (int appearance = 0; appearance < 3; ++appearance) {
    settings.toolbarAppearance = appearance;
    // Borderless is on only for the middle look, so the loop sees it switched on and off again.
    settings.toolbarBorderless = appearance == 1;
    window->applySettings(settings);
    EXPECT_EQ(window->toolbar()->toolButtonStyle(), styles[appearance]);
    // widgetForAction returns a plain QWidget, and the cast gives null if the action is not shown
    // by a tool button.
    auto* button = qobject_cast<QToolButton*>(window->toolbar()->widgetForAction(window->toolbarAction(0)));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->autoRaise(), appearance == 1);
  }
}

TEST_F(MainWindowTest, SegmentRowsSitOpenedUnderTheirParentAndTheActiveRowIsSelected) {
  add("http://a/plain");
  const RowId parent = add("http://a/big.iso", 1);
  RowId lastSegment = noRow;
  for (int i = 0; i < 3; ++i) lastSegment = add("http://a/big.iso", 0, parent);
  QTreeView* view = window->listView();
  // Row 1, since the plain download took row 0.
  const QModelIndex parentIndex = view->model()->index(1, 0);
  EXPECT_TRUE(view->isExpanded(parentIndex));
  EXPECT_EQ(view->model()->rowCount(parentIndex), 3);

  RowId reported = noRow;
  MainWindowCommands commands;
  commands.activeRowChanged = [&](RowId row) { reported = row; };
  window->setCommands(commands);
  // From the core to the view: the list's new active row must be reported and become the view's
  // current index.
  list.setActiveRow(lastSegment);
  EXPECT_EQ(reported, lastSegment);
  EXPECT_EQ(view->currentIndex().parent(), parentIndex);
  // Rows count from 0 within their parent, so the third segment is row 2.
  EXPECT_EQ(view->currentIndex().row(), 2);

  // The other way round: the view's current index changes and the list has to follow.
  view->setCurrentIndex(view->model()->index(0, 0));
  EXPECT_EQ(list.activeRow(), list.childAt(noRow, 0)) << "a click moves the core's active row";
}

// Records the regions the list's viewport paints.
class PaintRecorder : public QObject {
 public:
  // Adds up every paint since the filter was installed and is not reset, so install the filter
  // only after earlier painting is done.
  QRegion painted;
  // Handing the event on to QObject returns false, so the viewport still gets it and paints as
  // usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return QObject::eventFilter(watched, event);
  }
};

TEST_F(MainWindowTest, AChangedRowRepaintsOnlyThatRow) {
  std::vector<RowId> rows;
  for (int i = 0; i < 20; ++i) rows.push_back(add("http://host/file" + std::to_string(i)));
  test::runPostedEvents();
  QTreeView* view = window->listView();
  // Column width and pending paints are settled before recording starts; otherwise a layout change
  // would repaint the whole list and hide what the test measures.
  view->resizeColumnToContents(0);
  test::runPostedEvents();
  PaintRecorder recorder;
  // An item view paints on its viewport, not on itself, and visualRect uses the viewport's
  // coordinates as well.
  view->viewport()->installEventFilter(&recorder);
  // The last row added is the one in view.
  list.entry(rows[19])->speedText = "1.00 KB/s";
  list.notifyRowChanged(rows[19]);
  test::runPostedEvents();
  view->viewport()->removeEventFilter(&recorder);
  const QRect row = view->visualRect(view->model()->index(19, 0));
  // Without this an empty region would pass the height check below.
  ASSERT_FALSE(recorder.painted.isEmpty());
  // The bounding rectangle spans the gap between separate painted areas, so one stray row anywhere
  // makes it too tall. The 2 pixels are slack for the row's edges.
  EXPECT_LE(recorder.painted.boundingRect().height(), row.height() + 2);
  EXPECT_TRUE(recorder.painted.boundingRect().intersects(row));
}

TEST_F(MainWindowTest, ColumnsFitTheirTextsUntilTheUserSizesThem) {
  const RowId row = add("http://host/file");
  QTreeView* view = window->listView();
  // Columns are fitted some time after a change; this lets the first fit finish so that the
  // starting width is a settled one.
  QTest::qWait(700);
  const int narrow = view->columnWidth(5);
  list.entry(row)->timeText = "Finished at 12:34:56 on a very long day indeed";
  list.notifyRowChanged(row);
  // Polls every 50 ms for up to 5 seconds, so a quick fit ends the wait early and a slow machine
  // does not fail the test.
  for (int waited = 0; waited < 5000 && view->columnWidth(5) <= narrow; waited += 50) QTest::qWait(50);
  EXPECT_GT(view->columnWidth(5), narrow);
  view->header()->resizeSection(5, 60);  // as a drag on the header does
  list.notifyRowChanged(row);
  // A fixed wait this time: the width is expected not to change, so there is nothing to poll for.
  QTest::qWait(700);
  EXPECT_EQ(view->columnWidth(5), 60);
}

TEST(ColumnWidths, TextsShowWholeAndTheUrlColumnTakesTheRestDownToItsMinimum) {
  // Titles and the URL minimum of 300 stay the same in all cases, which differ in text widths and
  // available space only. Entry 0 is the URL column.
  const auto fitOf = [](ColumnWidths content, int available = 1000) {
    ColumnFit fit;
    fit.available = available;
    fit.urlMinimum = 300;
    fit.title = {0, 40, 80, 40, 50, 40, 40};
    fit.content = content;
    return fit;
  };
  // Every other column gets the wider of title and text, and the URL gets the rest but at least
  // 300. In the first case the others take 570, leaving 1600 - 570 = 1030. In the second the
  // titles win with 290 together, leaving 710. In the third the others take 870; the remaining 130
  // is below the minimum, so the URL gets 300.
  const struct {
    const char* what;
    ColumnFit fit;
    ColumnWidths expected;
  } cases[] = {
    {"room to spare goes to the URL column",
     fitOf({0, 60, 90, 90, 70, 130, 130}, 1600),
     {1030, 60, 90, 90, 70, 130, 130}},
    {"a title wider than the text", fitOf({0, 20, 50, 0, 0, 0, 0}), {710, 40, 80, 40, 50, 40, 40}},
    {"a long text is shown whole", fitOf({0, 60, 90, 260, 70, 130, 260}), {300, 60, 90, 260, 70, 130, 260}},
    {"too wide together: the URL keeps its minimum and the list scrolls",
     fitOf({0, 180, 90, 300, 70, 160, 180}, 600),
     {300, 180, 90, 300, 70, 160, 180}},
  };
  for (const auto& c : cases) EXPECT_EQ(fitColumnWidths(c.fit), c.expected) << c.what;

  ColumnFit dragged = fitOf({500, 60, 90, 400, 70, 130, 130});
  dragged.manual[3] = true;  // the user made Size 400 wide, and the URL 500
  // Left to the rule, the URL would get 300, since the others take 880 of 1000. The manual flag
  // keeps it at 500.
  dragged.manual[0] = true;
  EXPECT_EQ(fitColumnWidths(dragged), (ColumnWidths{500, 60, 90, 400, 70, 130, 130}));

  ColumnFit widened = fitOf({0, 60, 90, 90, 60, 130, 130});
  // Title 50, text 60 and current width 75 compete for the Speed column, and the widest wins.
  widened.current = {0, 0, 0, 0, 75, 0, 0};  // "920.40 KB/s" shown before "1.02 MB/s"
  EXPECT_EQ(fitColumnWidths(widened)[4], 75) << "a column only widens while its texts change";
}

// Maximised every column reads whole; small, only a long type is cut. The URL column
// gets what is left.
TEST_F(MainWindowTest, EveryColumnReadsWholeAndTheUrlColumnTakesWhatIsLeft) {
  // Writes the texts straight into the entry and then notifies, since the view learns of such
  // writes only through notifyRowChanged.
  const auto fill = [this](RowId row, const char* size, const char* speed, const char* time, const char* info) {
    DownloadEntry& entry = *list.entry(row);
    entry.typeText = "application/octet-stream";
    entry.doneText = "209,715,200 (100%)";
    entry.sizeText = size;
    entry.speedText = speed;
    entry.timeText = time;
    entry.infoText = info;
    list.notifyRowChanged(row);
  };
  fill(add("http://127.0.0.1:8080/slow/plain.bin"), "209,715,200", "8.00 M/s", "Finished at 23:10:35",
       "Download successfully finished");
  const RowId parent = add("http://127.0.0.1:8080/slow/mid.bin", 1);
  fill(parent, "209,715,200", "512.00 KB/s", "1min 22sec", "Downloading...");
  // The segments put a whole sentence into the Size column, which therefore needs far more room
  // than its figures.
  for (int i = 0; i < 8; ++i) {
    fill(add("http://127.0.0.1:8080/slow/mid.bin", 0, parent), "Segmented download successfully finished", "10239 B/s",
         "Finished at 23:10:35", "Download successfully finished");
  }
  QTreeView* view = window->listView();
  // QTreeView makes sizeHintForColumn protected, while it is public in QAbstractItemView, hence
  // the cast to the base class.
  const auto* measure = static_cast<const QAbstractItemView*>(view);
  for (const int width : {1600, 700}) {
    window->resize(width, 620);
    test::runPostedEvents();
    // Called directly so that the test need not wait for the delayed fit.
    window->fitColumns();
    int others = 0;
    for (int column = 1; column < pullvex::columnCount; ++column) {
      EXPECT_GE(view->columnWidth(column), view->header()->sectionSizeHint(column)) << "title of " << column;
      const int cutType = MainWindow::typeMaximumChars * view->fontMetrics().averageCharWidth();
      const int whole = measure->sizeHintForColumn(column);
      // Only the Type column in the narrow window may be cut, to a width of typeMaximumChars
      // average characters. The smaller of the two is taken because a type that is shorter than
      // the limit needs no more than its own width.
      const int least = column == static_cast<int>(Column::type) && width == 700 ? std::min(whole, cutType) : whole;
      EXPECT_GE(view->columnWidth(column), least) << column << " at " << width;
      others += view->columnWidth(column);
    }
    const int minimum = MainWindow::urlMinimumChars * view->fontMetrics().averageCharWidth();
    // The URL column takes what the others leave of the viewport; when that falls below its
    // minimum, the columns together become wider than the viewport.
    EXPECT_EQ(view->columnWidth(0), std::max(minimum, view->viewport()->width() - others)) << width;
  }
}

TEST_F(MainWindowTest, TheActiveRowIsScrolledIntoView) {
  RowId last = noRow;
  for (int i = 0; i < 255; ++i) last = add("http://host/file" + std::to_string(i));
  test::runPostedEvents();
  list.setActiveRow(last);
  // Lets pending scrolling and layout finish before the row's rectangle is read.
  test::runPostedEvents();
  QTreeView* view = window->listView();
  const QRect rect = view->visualRect(view->currentIndex());
  // The whole cell must lie inside the viewport, so a row half cut off at the edge fails.
  EXPECT_TRUE(view->viewport()->rect().contains(rect)) << "row at " << rect.y();
}

TEST_F(MainWindowTest, RemovingTheActiveRowLeavesNoRowActive) {
  add("http://a/1");
  const RowId second = add("http://a/2");
  add("http://a/3");
  // Keeps every report, not just the last one. An item view by default moves its current index to
  // a neighbour when the current row is removed, and that would appear here as an extra entry
  // between the two.
  std::vector<RowId> reported;
  MainWindowCommands commands;
  commands.activeRowChanged = [&](RowId row) { reported.push_back(row); };
  window->setCommands(commands);
  list.setActiveRow(second);
  list.removeRow(second);
  EXPECT_EQ(list.activeRow(), noRow);
  EXPECT_EQ(reported, (std::vector<RowId>{second, noRow})) << "no neighbour is shown in passing";
  EXPECT_FALSE(window->listView()->selectionModel()->hasSelection());
}

TEST_F(MainWindowTest, RemovingTheSelectedRowClearsTheWholePanel) {
  // The selected row itself, and a selected segment whose parent goes (as when a
  // finished segmented download is removed).
  for (const bool segmentSelected : {false, true}) {
    // Both passes use the same window, so the second one fills a panel that the first has cleared.
    const RowId top = add("http://a/big.iso", segmentSelected ? 1 : 0);
    const RowId segment = segmentSelected ? add("http://a/big.iso", 0, top) : noRow;
    list.setActiveRow(segmentSelected ? segment : top);
    window->setLogLines({"Download process started!"});
    window->setFileName("big.iso");
    window->setGaugeValue(100);
    window->setGaugeText("52,428,800");
    window->setSpeedText("512.00 KB/s");
    std::array<std::int64_t, 64> series{};
    // A rising series from 0 to 63000, so the last slot is certain to hold a value other than
    // zero.
    for (std::size_t i = 0; i < series.size(); ++i) series[i] = static_cast<std::int64_t>(i) * 1000;
    window->setSpeedometerSeries(series);
    // Proves that the meter really shows something; otherwise the check for bottomRow after the
    // removal would pass even if nothing had been cleared.
    ASSERT_NE(window->speedometer()->samples()[63], SpeedOMeter::bottomRow);

    // In the second pass the active row is not the one removed but a child that disappears with
    // it.
    list.removeRow(top);
    EXPECT_EQ(window->logLineCount(), 0);
    // Trimmed, so that a text of blanks counts as cleared too.
    EXPECT_TRUE(window->fileNameText()->text().trimmed().isEmpty());
    EXPECT_EQ(window->progressGauge()->value(), 0);
    EXPECT_TRUE(window->progressGauge()->text().trimmed().isEmpty());
    EXPECT_TRUE(window->speedDisplay()->text().trimmed().isEmpty());
    for (const int8_t sample : window->speedometer()->samples()) EXPECT_EQ(sample, SpeedOMeter::bottomRow);
  }
}

TEST_F(MainWindowTest, LogListFollowsNewLinesOnlyWhileItShowsTheLastOne) {
  window->resize(800, 600);
  std::vector<std::string> lines;
  // Far more lines than a window 600 pixels high can show, so top and end of the log cannot both
  // be in view.
  for (int i = 0; i < 200; ++i) lines.push_back("line " + std::to_string(i));
  window->setLogLines(lines);
  test::runPostedEvents();
  EXPECT_EQ(window->logLineCount(), 200);
  ASSERT_GT(window->visibleLogLineCount(), 0);
  EXPECT_FALSE(logViewShowsLastLine(*window)) << "a fresh log shows its top";
  window->scrollLogToLastLine();
  test::runPostedEvents();
  EXPECT_TRUE(logViewShowsLastLine(*window));
  window->appendLogLine("new");
  window->removeLastLogLine();
  // One line appended and one removed leave the 200 from before.
  EXPECT_EQ(window->logLineCount(), 200);
}

TEST_F(MainWindowTest, DetailTextsAndSpeedometerSeriesReachTheirWidgets) {
  window->setFileName("file.zip");
  // Above the gauge's range on purpose: 140 has to end up as 100.
  window->setGaugeValue(140);
  window->setGaugeText("1,234 bytes");
  window->setSpeedText("20.00 KB/s");
  std::array<std::int64_t, 64> series{};
  // A single value in the last slot, with zeros before it. It must come out as row 0, while a
  // cleared meter shows bottomRow there.
  series[63] = 100;
  window->setSpeedometerSeries(series);
  EXPECT_EQ(window->fileNameText()->text(), QStringLiteral("file.zip"));
  EXPECT_EQ(window->progressGauge()->value(), 100);
  EXPECT_EQ(window->progressGauge()->text(), QStringLiteral("1,234 bytes"));
  // 20.00 KB/s is 20 * 1024 = 20480 bytes, written again in the locale's style.
  EXPECT_EQ(window->speedDisplay()->text(), QLocale().formattedDataSize(20480, 2) + QStringLiteral("/s"));
  EXPECT_EQ(window->speedometer()->samples()[63], 0);
}

TEST_F(MainWindowTest, AboutTwiceBringsTheOpenWindowToTheFront) {
  window->openAboutWindow();
  AboutWindow* first = window->aboutWindow();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->windowTitle(), QStringLiteral("About"));
  EXPECT_TRUE(first->plainText().contains(QStringLiteral("Pullvex (Linux) 1.0 (25.03.2005)")));
  EXPECT_TRUE(first->plainText().contains(QStringLiteral("Version " PULLVEX_VERSION)));
  window->openAboutWindow();
  EXPECT_EQ(window->aboutWindow(), first);
  first->close();
  // The closed window is deleted from the event loop, so aboutWindow turns null only after this.
  // From here on the pointer in first must not be used.
  test::runPostedEvents();
  EXPECT_EQ(window->aboutWindow(), nullptr) << "a closed About window is disposed of";
  window->openAboutWindow();
  // Not compared with first, because a new window may well get the old address.
  EXPECT_NE(window->aboutWindow(), nullptr);
}

TEST_F(MainWindowTest, AboutTextSetsTheTagLineBetweenBlankLines) {
  window->openAboutWindow();
  const QStringList lines = window->aboutWindow()->plainText().split(QLatin1Char('\n'));
  // The message begins with a two-character control sequence that the window does not show.
  // Trimming leaves it in place, so mid(2) takes it off.
  const QString tag =
    QString::fromStdString(messages.text(msg::cpullvexEveryDownloadOne)).trimmed().mid(2);  // without ESC c
  const qsizetype at = lines.indexOf(tag);
  // indexOf gives -1 for a missing line, which this catches as well. Together with the next check
  // it keeps the indexes from at - 2 to at + 2 inside the list.
  ASSERT_GE(at, 2) << lines.join(QLatin1Char('|')).toStdString();
  ASSERT_LT(at + 2, lines.size());
  EXPECT_TRUE(lines[at - 2].contains(QStringLiteral("Pullvex (Linux) 1.0")));
  EXPECT_TRUE(lines[at - 1].trimmed().isEmpty()) << lines[at - 1].toStdString();
  EXPECT_TRUE(lines[at + 1].trimmed().isEmpty()) << lines[at + 1].toStdString();
  EXPECT_FALSE(lines[at + 2].trimmed().isEmpty()) << "one blank line, not two";
}

TEST_F(MainWindowTest, EscapeAndTheCloseKeyCloseTheAboutWindow) {
  // QKeySequence::Close is the platform's own close shortcut, so the key tested depends on where
  // the test runs.
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
    window->openAboutWindow();
    AboutWindow* about = window->aboutWindow();
    ASSERT_NE(about, nullptr);
    about->activateWindow();
    // Shortcuts work only in the active window, and activation takes time, so the test waits for
    // it before it sends a key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(about));
    // The key goes where a real one would arrive, to the focused child, or to the window itself
    // when no child has the focus.
    QWidget* focus = about->focusWidget() != nullptr ? about->focusWidget() : about;
    QTest::keySequence(focus, key);
    test::runPostedEvents();
    EXPECT_EQ(window->aboutWindow(), nullptr) << key.toString().toStdString();
    // If the key did not work, the window is closed here, so the next key starts with a new one
    // instead of failing along with it.
    if (window->aboutWindow() != nullptr) window->aboutWindow()->close();
    test::runPostedEvents();
  }
}

TEST_F(MainWindowTest, CloseButtonQuitsAsQuitDoes) {
  int quits = 0;
  MainWindowCommands commands;
  commands.quit = [&] { ++quits; };
  window->setCommands(commands);
  // close only asks the program to quit through the callback; the window has to refuse the close
  // event and stay.
  window->close();
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(window->isVisible()) << "the program decides when the window goes";
}

TEST_F(MainWindowTest, DroppedLocalFilesReachTheDropHandler) {
  std::vector<std::string> dropped;
  MainWindowCommands commands;
  commands.fileDropped = [&](const std::string& path) { dropped.push_back(path); };
  window->setCommands(commands);
  // One local file and one web address in the same drop: only the file may reach the file handler,
  // as a plain path with its space kept.
  QMimeData data;
  data.setUrls(
    {QUrl::fromLocalFile(QStringLiteral("/tmp/some file.iso")), QUrl(QStringLiteral("http://example.com/not-a-file"))});
  // Both events are sent by hand, as no real drag runs here. In a real one Qt delivers the drop
  // only after the enter event has been accepted.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &drop);
  EXPECT_EQ(dropped, std::vector<std::string>{"/tmp/some file.iso"});

  std::vector<std::string> viaHandler;
  // Clears the command callback, so that the second drop can arrive only through the separately
  // set handler.
  window->setCommands({});
  window->setFileDropHandler([&](const std::string& path) { viaHandler.push_back(path); });
  QDragEnterEvent enterAgain(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &enterAgain);
  QDropEvent again(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &again);
  EXPECT_EQ(viaHandler, std::vector<std::string>{"/tmp/some file.iso"});
}

TEST_F(MainWindowTest, DetailRowFitsInsideTheWindow) {
  window->setGeometry(0, 0, 1000, 680);
  test::runPostedEvents();
  // The meter's position is relative to its parent, so it is mapped to window coordinates before
  // the two rectangles are compared.
  const QRect meter(window->speedometer()->mapTo(window.get(), QPoint(0, 0)), window->speedometer()->size());
  EXPECT_TRUE(window->rect().contains(meter)) << "the speed-o-meter is not clipped";
  // The meter must be neither stretched nor squeezed by the layout.
  EXPECT_EQ(window->speedometer()->size(), window->speedometer()->sizeHint());
}

TEST(Motto, ShownFromKernelRevisionSixOneOn) {
  // Major and minor are compared as numbers: 6.10.3 passes, 5.19.0 fails on its major number
  // although 19 is more than 1, and 7.0 passes with a minor of 0. A release without a minor
  // number, such as "6", is turned down like an unreadable one.
  const struct {
    const char* release;
    bool shown;
  } cases[] = {{"6.1.0-18-amd64", true},
               {"6.0.12", false},
               {"5.19.0", false},
               {"6.10.3", true},
               {"7.0", true},
               {"6", false},
               {"", false},
               {"garbage", false}};
  for (const auto& c : cases) EXPECT_EQ(mottoShownForKernel(c.release), c.shown) << c.release;
}

}  // namespace
}  // namespace pullvex

namespace pullvex {
namespace {

// What a browser puts on a dragged link, and what the window makes of it.
TEST(DroppedWebUrl, TakesTheFirstWebLinkOfTheUriListElseALoneUrlAsText) {
  struct Case {
    QList<QUrl> urls;
    QString text;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
    {{QUrl(QStringLiteral("https://example.org/a b.zip"))}, {}, "https://example.org/a%20b.zip"},
    {{QUrl::fromLocalFile(QStringLiteral("/tmp/x.iso")), QUrl(QStringLiteral("ftp://h/f"))}, {}, "ftp://h/f"},
    {{QUrl::fromLocalFile(QStringLiteral("/tmp/x.iso"))}, {}, std::nullopt},
    {{}, QStringLiteral("  http://127.0.0.1:8080/file.bin\n"), "http://127.0.0.1:8080/file.bin"},
    {{}, QStringLiteral("see http://example.org/"), std::nullopt},
    {{}, QStringLiteral("javascript:alert(1)"), std::nullopt},
    {{}, QStringLiteral("file:///etc/passwd"), std::nullopt},
    {{}, QStringLiteral("http://"), std::nullopt},
  };
  for (const Case& c : cases) {
    QMimeData data;
    // Each format is set only when the case has one, so that the other is truly absent from the
    // data and not merely empty.
    if (!c.urls.isEmpty()) data.setUrls(c.urls);
    if (!c.text.isEmpty()) data.setText(c.text);
    SCOPED_TRACE(data.text().toStdString());
    EXPECT_EQ(droppedWebUrl(data), c.expected);
  }
}

TEST_F(MainWindowTest, ADroppedLinkReachesTheUrlHandlerAndADroppedFileStillItsOwn) {
  std::vector<std::string> urls;
  std::vector<std::string> files;
  window->setUrlDropHandler([&](const std::string& url) { urls.push_back(url); });
  window->setFileDropHandler([&](const std::string& path) { files.push_back(path); });
  // Sends the enter and drop pair for one set of data. The enter event must be accepted for links,
  // text and files alike.
  const auto drop = [&](QMimeData& data) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &event);
  };
  QMimeData link;
  // Raw bytes with the line end that the uri-list format uses, so the parsing of the list is
  // tested too.
  link.setData(QStringLiteral("text/uri-list"), QByteArrayLiteral("http://127.0.0.1/file.zip\r\n"));
  drop(link);
  QMimeData text;
  text.setText(QStringLiteral("https://127.0.0.1/other.iso"));
  drop(text);
  QMimeData file;
  file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/saved.iso"))});
  drop(file);
  // Links from the URI list and from plain text arrive at one handler in the order of the drops,
  // and the file appears only in the other list.
  EXPECT_EQ(urls, (std::vector<std::string>{"http://127.0.0.1/file.zip", "https://127.0.0.1/other.iso"}));
  EXPECT_EQ(files, std::vector<std::string>{"/tmp/saved.iso"});
}

}  // namespace
}  // namespace pullvex
