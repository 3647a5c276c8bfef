// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>

#include "core/download_list.h"
#include "core/program_settings.h"
#include "core/setting_change.h"
#include "ui/download_list_model.h"
#include "ui/image_library.h"
#include "ui_test_support.h"

namespace pullvex {
namespace {

// Checks how the model presents a DownloadList to Qt views: row tree, cell contents, change
// signals and active row. Each test gets a fresh list, settings, images and model, and the model
// must stay the last member because it is constructed from the others. Inserts and removals show
// in the row counts at once. A text written straight into an entry has to be followed by
// notifyRowChanged, and the matching dataChanged comes only once posted events have run, so the
// tests write, notify, run events and then read the spy.
class DownloadListModelTest : public test::UiTest {
 protected:
  DownloadList list;
  ProgramSettings settings;
  ImageLibrary images{QStringLiteral(PULLVEX_PROGDIR)};
  DownloadListModel model{list, messages, settings, images};

  RowId add(const std::string& url, int32_t state = stateWaiting, int32_t segmented = 0, RowId parent = noRow) {
    DownloadEntry templ;
    templ.urlText = url;
    templ.nodeName = url;
    templ.state = state;
    templ.segmented = segmented;
    templ.typeText = "application/zip";
    templ.sizeText = "1,000";
    return list.insertFromTemplate(templ, messages, parent);
  }
};

TEST_F(DownloadListModelTest, PassesTheModelConsistencyChecksWhileRowsComeAndGo) {
  // The tester listens to the model's signals and rechecks its structure at each one, so it has to
  // exist before the first row goes in. Fatal ends the run at the first broken rule.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const RowId first = add("http://a/1");
  const RowId parent = add("http://a/big.iso", stateWorking, 1);
  for (int i = 0; i < 5; ++i) add("http://a/big.iso", stateWorking, 0, parent);
  add("http://a/3");
  // The five segments count under their parent, so the top level holds only the first row, the
  // parent and the last row.
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.rowCount(model.indexOfRow(parent)), 5);
  EXPECT_EQ(model.rowCount(model.index(0, 0, model.indexOfRow(parent))), 0);
  list.removeRow(first);
  EXPECT_EQ(model.rowCount(), 2);
  // The segments go together with their parent, which takes the top level from 2 rows to 1.
  list.removeRow(parent);
  EXPECT_EQ(model.rowCount(), 1);
  list.clear();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(DownloadListModelTest, ColumnsShowTitlesTextsStateImageAndAlignment) {
  const RowId row = add("http://host/file.zip", stateDone);
  const char* titles[] = {"URL", "Type", "Downloaded", "Size", "Speed", "Time", "Info"};
  for (int column = 0; column < 7; ++column) {
    EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), QString::fromLatin1(titles[column]));
  }
  const QModelIndex url = model.indexOfRow(row, 0);
  EXPECT_EQ(url.data().toString(), QStringLiteral("http://host/file.zip")) << "the image code is not shown as text";
  EXPECT_FALSE(url.data(Qt::DecorationRole).value<QPixmap>().isNull());
  EXPECT_EQ(url.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
  const QModelIndex type = model.indexOfRow(row, 1);
  EXPECT_EQ(type.data().toString(), QStringLiteral("application/zip"));
  EXPECT_EQ(type.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
  // Sizes in the one style of the windows, the exact count in the tooltip.
  EXPECT_EQ(model.indexOfRow(row, 3).data().toString(), QLocale().formattedDataSize(1000, 1));
  // The template's "1,000" has to be read back as the number 1000 first; both expected texts then
  // come from QLocale, so the test holds under other digit groupings.
  EXPECT_EQ(model.indexOfRow(row, 3).data(Qt::ToolTipRole).toString(),
            QLocale().toString(1000) + QStringLiteral(" bytes"));
  EXPECT_FALSE(model.flags(url).testFlag(Qt::ItemIsDragEnabled));

  // Written without a notification: the next data call must already see the new state.
  list.entry(row)->state = 5;
  EXPECT_TRUE(model.indexOfRow(row, 0).data(Qt::DecorationRole).isNull()) << "a state outside 0..3 has no image";
}

TEST_F(DownloadListModelTest, AChangedRowRepaintsOnlyThatRow) {
  add("http://a/1");
  const RowId second = add("http://a/2");
  add("http://a/3");
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  list.entry(second)->speedText = "10.00 KB/s";
  list.notifyRowChanged(second);
  test::runPostedEvents();
  // An assertion, because the lines below index the first signal.
  ASSERT_EQ(changed.count(), 1);
  const QModelIndex topLeft = changed[0][0].value<QModelIndex>();
  const QModelIndex bottomRight = changed[0][1].value<QModelIndex>();
  EXPECT_EQ(topLeft.row(), 1);
  EXPECT_EQ(bottomRight.row(), 1);
  EXPECT_EQ(topLeft.column(), 0);
  EXPECT_EQ(bottomRight.column(), 6);
  // 10.00 KB/s is 10 * 1024 = 10240 bytes, which the model formats anew for the locale.
  EXPECT_EQ(model.indexOfRow(second, 4).data().toString(),
            QLocale().formattedDataSize(10240, 2) + QStringLiteral("/s"));
}

// A split download's row changes with every report of each segment: the view hears of
// each changed row once per turn of the loop, in the order of the first changes, with
// the rows' places at that time, and not at all of a row removed meanwhile.
TEST_F(DownloadListModelTest, ChangesOfOneTurnAreAnnouncedOncePerRowBeforeTheNextTurn) {
  const RowId parent = add("http://a/big.iso", stateWorking, 1);
  std::vector<RowId> segments;
  for (int i = 0; i < 3; ++i) segments.push_back(add("http://a/big.iso", stateWorking, 0, parent));
  const RowId gone = add("http://a/gone");
  const RowId plain = add("http://a/plain");
  // Drains what the inserts may have queued, so the spy counts only the reports below.
  test::runPostedEvents();
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // 50 rounds of 3 segments with 2 notifications each make 300 calls, which must shrink to 4
  // announcements.
  for (int report = 0; report < 50; ++report) {
    for (const RowId segment : segments) {
      list.notifyRowChanged(segment);
      list.notifyRowChanged(parent);
    }
  }
  list.notifyRowChanged(gone);
  list.notifyRowChanged(plain);
  // Removed while its change is still pending, so that change must be dropped. It also moves the
  // plain row up from place 2 to 1.
  list.removeRow(gone);
  EXPECT_EQ(changed.count(), 0) << "announced while the reports still come";
  test::runPostedEvents();
  std::vector<std::pair<RowId, int>> announced;
  for (const QList<QVariant>& signal : changed) {
    const QModelIndex first = signal[0].value<QModelIndex>();
    // The row id is kept beside the place because places repeat: the parent and its first segment
    // are both row 0 under their own parents.
    announced.emplace_back(DownloadListModel::rowOf(first), first.row());
    EXPECT_EQ(signal[1].value<QModelIndex>().row(), first.row());
  }
  const std::vector<std::pair<RowId, int>> expected{
    {segments[0], 0}, {parent, 0}, {segments[1], 1}, {segments[2], 2}, {plain, 1}};
  EXPECT_EQ(announced, expected);
  list.notifyRowChanged(plain);
  test::runPostedEvents();
  // Five announcements from the first turn and one from this turn.
  EXPECT_EQ(changed.count(), 6) << "a later turn announces again";
}

TEST_F(DownloadListModelTest, CutLongStringsShortensTheUrlCell) {
  // 19 characters of address and 60 of filler make 79, well over the cut length of 55.
  const std::string url = "http://example.org/" + std::string(60, 'x');
  const RowId row = add(url);
  EXPECT_EQ(model.indexOfRow(row).data().toString().size(), static_cast<qsizetype>(url.size()));
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // The spy is read with no posted events run in between, so this repaint has to be signalled
  // inside the call.
  changeSetting(settings, list, SettingCode::cutLongStrings, SettingValue{std::int32_t{1}});
  EXPECT_EQ(settings.cutLongStrings, 1);
  EXPECT_FALSE(changed.isEmpty());
  EXPECT_EQ(model.indexOfRow(row).data().toString().size(), 55);
  EXPECT_EQ(list.entry(row)->urlText.size(), 55u);  // stored cut, as the list file writes it
}

TEST_F(DownloadListModelTest, ActiveRowChangesAreForwarded) {
  const RowId row = add("http://a/1");
  QSignalSpy moved(&model, &DownloadListModel::activeRowMoved);
  list.setActiveRow(row);
  // Also signalled directly, unlike row changes, which wait for the loop.
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved[0][0].value<RowId>(), row);
}

}  // namespace
}  // namespace pullvex
