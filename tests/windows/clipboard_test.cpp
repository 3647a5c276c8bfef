// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard as the windows use it: a copy made inside Pullvex offers nothing, a
// copy made elsewhere opens the Add dialog, and "Paste from clipboard" reads the clip
// as the monitor does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/program_settings.h"
#include "app/settings_file.h"
#include "ui/main_window.h"
#include "ui/url_dialog.h"
#include "windows/program_fixture.h"

namespace pullvex::test {
namespace {

class ClipboardTest : public ProgramFixture {
 protected:
  void SetUp() override {
    withAutomation = true;
    startProgram();
    m_program->settings().clipboardSupport = 1;
    m_program->settings().clipboardPattern = std::string(kDefaultClipboardPattern);
    m_program->storeSettings(m_profileNames, StoreMode::use);
  }
  [[nodiscard]] int openDialogs() const { return static_cast<int>(m_frontEnd->urlDialogs()->openDialogs().size()); }
};

TEST_F(ClipboardTest, ACopyInsideTheAddDialogOpensNoSecondDialog) {
  window().toolbarAction(0)->trigger();  // "Add"
  UrlDialog* dialog = lastDialog();
  ASSERT_NE(dialog, nullptr);
  QLineEdit* url = dialog->urlField();
  url->setText(QStringLiteral("http://127.0.0.1/archive.zip"));
  url->selectAll();
  QTest::keyClick(url, Qt::Key_C, Qt::ControlModifier);
  QTest::qWait(50);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://127.0.0.1/archive.zip"));
  EXPECT_EQ(openDialogs(), 1);

  // Another program's copy of a matching URL is offered.
  QGuiApplication::clipboard()->setText(QStringLiteral("http://127.0.0.1/other.zip"));
  ASSERT_TRUE(waitFor([&] { return openDialogs() == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(lastDialog()->urlField()->text(), QStringLiteral("http://127.0.0.1/other.zip"));
}

TEST_F(ClipboardTest, PasteFromClipboardLeavesOutZeroBytesAsTheMonitorDoes) {
  m_program->settings().clipboardSupport = 0;
  m_program->storeSettings(m_profileNames, StoreMode::use);
  window().toolbarAction(0)->trigger();
  UrlDialog* dialog = lastDialog();
  ASSERT_NE(dialog, nullptr);
  QString withZero = QStringLiteral("http://127.0.0.1/a");
  withZero.append(QChar(0)).append(QStringLiteral("b.zip"));
  QGuiApplication::clipboard()->setText(withZero);
  dialog->pasteUrl();
  EXPECT_EQ(dialog->urlField()->text(), QStringLiteral("http://127.0.0.1/ab.zip"));
}

// A URL copied from a terminal, with its line break and blanks around it, and one of
// today's file types that the first start's pattern knows.
TEST_F(ClipboardTest, ACopiedUrlIsTrimmedAndTheFirstStartsPatternKnowsTodaysTypes) {
  m_program->settings().clipboardPattern = std::string(kFirstRunClipboardPattern);
  m_program->storeSettings(m_profileNames, StoreMode::use);
  int expected = 0;
  for (const char* copied : {"  http://127.0.0.1/tool-1.2.tar.xz\n", "\thttps://127.0.0.1/Tool.AppImage \r\n",
                             "ftp://127.0.0.1/pub/pkg_2.0_amd64.deb", "http://127.0.0.1/manual.pdf\n"}) {
    QGuiApplication::clipboard()->setText(QString::fromUtf8(copied));
    ++expected;
    ASSERT_TRUE(waitFor([&] { return openDialogs() == expected; }, std::chrono::seconds(5))) << copied;
    EXPECT_EQ(lastDialog()->urlField()->text().toStdString(), QString::fromUtf8(copied).trimmed().toStdString());
  }
  QGuiApplication::clipboard()->setText(QStringLiteral("http://127.0.0.1/page.html"));
  QTest::qWait(200);
  EXPECT_EQ(openDialogs(), expected);
}

}  // namespace
}  // namespace pullvex::test
