// SPDX-License-Identifier: GPL-3.0-or-later
// The German main window at its first size of 900 pixels: every toolbar button is on
// the toolbar (none behind its overflow button) and no Info cell is cut, with rows that
// waited, failed and finished.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "ui/download_list_model.h"
#include "ui/main_window.h"
#include "windows/program_fixture.h"

namespace pullvex::test {
namespace {

using namespace std::chrono_literals;

class GermanLayoutTest : public ProgramFixture {
 protected:
  ScopedEnv m_language{"LANGUAGE", "de"};
  ScopedEnv m_lang{"LANG", "de_DE.UTF-8"};
};

TEST_F(GermanLayoutTest, AtNineHundredPixelsNoToolbarButtonOverflowsAndNoInfoCellIsCut) {
  ASSERT_TRUE(writePatternFile(docs() / "f.bin", 5000));
  DownloadProfile once;
  once.setText(ProfileProperty::Retries, "1");
  addProfile("Once", once);
  startProgram();
  window().resize(900, 620);
  window().show();
  const RowId done = addThroughDialog(nginx().url("/f.bin"), "Once");
  const RowId missing = addThroughDialog(nginx().url("/missing.bin"), "Once");
  const RowId refused = addThroughDialog("http://127.0.0.1:1/f.bin", "Once");
  addThroughDialog(nginx().url("/f.bin"), "Once", false);
  ASSERT_TRUE(waitFor(
    [&] { return entry(done).finished == 1 && entry(missing).finished == 1 && entry(refused).finished == 1; }, 30s));
  QTest::qWait(1200);  // the columns are fitted at most twice a second
  ASSERT_EQ(window().width(), 900);

  const auto* overflow = window().findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
  EXPECT_TRUE(overflow == nullptr || !overflow->isVisible()) << "toolbar buttons behind \u00bb";

  QTreeView* view = window().listView();
  const int info = static_cast<int>(Column::info);
  const int right = view->header()->sectionViewportPosition(info) + view->columnWidth(info);
  EXPECT_LE(right, view->viewport()->width()) << "the Info column ends beyond the list";
  for (const RowId row : list().children(noRow)) {
    const QModelIndex cell = window().listModel()->indexOfRow(row, info);
    const QString text = cell.data().toString();
    const int needed = view->fontMetrics().horizontalAdvance(text);
    EXPECT_LE(needed, view->visualRect(cell).width() - 6) << text.toStdString();
  }
}

}  // namespace
}  // namespace pullvex::test
