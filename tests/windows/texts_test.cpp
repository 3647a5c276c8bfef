// SPDX-License-Identifier: GPL-3.0-or-later
// The windows' texts: long names with letters beyond ASCII are cut between characters,
// the menu's "About Qt..." speaks the user's language, and texts that tell the user what
// to type use the Linux words.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QRegularExpression>

#include <algorithm>

#include "core/message_ids.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "app/settings_file.h"
#include "ui/download_list_model.h"
#include "ui/application_views.h"
#include "ui/main_window.h"
#include "ui/prefs_window.h"
#include "ui/url_dialog.h"
#include "windows/program_fixture.h"

namespace pullvex::test {
namespace {

class TextsTest : public ProgramFixture {
 protected:
  // The entries of every menu of the main window.
  QStringList menuEntries() {
    QStringList texts;
    for (QAction* menu : window().menuBar()->actions()) {
      for (QAction* action : menu->menu()->actions()) {
        if (!action->isSeparator()) texts << action->text();
      }
    }
    return texts;
  }
};

TEST_F(TextsTest, ALongUrlWithLettersBeyondAsciiIsCutBetweenCharacters) {
  startProgram();
  m_program->settings().cutLongStrings = 1;
  m_program->storeSettings(m_profileNames, StoreMode::use);
  // 60 characters, each "ü" two bytes: a cut by bytes would split one.
  const std::string url = "http://127.0.0.1/" + std::string(20, 'a') + "\xC3\xBC\xC3\xBC\xC3\xBC" +
                          std::string(13, 'b') + "\xC3\xBC" + "cc.zip";
  ASSERT_EQ(characterCount(url), 60u);
  const RowId row = addThroughDialog(url, "Default", false);
  ASSERT_NE(row, noRow);
  const QString shown = window().listModel()->data(window().listModel()->indexOfRow(row)).toString();
  EXPECT_FALSE(shown.contains(QChar(0xFFFD))) << shown.toStdString();
  EXPECT_EQ(shown.size(), 55);
  const QString whole = QString::fromUtf8(url);
  EXPECT_EQ(shown, whole.left(25) + QStringLiteral("(...)") + whole.right(25));
}

TEST_F(TextsTest, TheMenuAndTheHelpSpeakGermanAndLinux) {
  ScopedEnv language("LANGUAGE", "de");
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  startProgram();
  EXPECT_TRUE(menuEntries().contains(QStringLiteral("Über Qt...")))
    << menuEntries().join(QLatin1Char('|')).toStdString();
  const MessageTable& messages = m_program->messages();
  EXPECT_EQ(messages.text(msg::selectFolder), "Bitte einen Ordner wählen...");
  EXPECT_NE(messages.text(msg::commandExecuteAfterSuccessful).find("/dev/null"), std::string::npos);
  EXPECT_EQ(messages.text(msg::commandExecuteAfterSuccessful).find("NIL:"), std::string::npos);
}

// The texts that a window shows of its own: labels, buttons, actions, group titles and
// help bubbles, each without its shortcut mark.
QStringList ownTexts(const QWidget& root) {
  QStringList texts;
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    if (label->pixmap().isNull()) texts << label->text();
  }
  for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) texts << button->text();
  for (const QGroupBox* group : root.findChildren<QGroupBox*>()) texts << group->title();
  for (const QAction* action : root.findChildren<QAction*>()) {
    if (!action->isSeparator()) texts << action->text();
  }
  for (const QWidget* widget : root.findChildren<QWidget*>()) texts << widget->toolTip();
  for (QString& text : texts) text = text.remove(QLatin1Char('&')).trimmed();
  return texts;
}

// Every text of the German main window, its preferences and its Add dialog is one of
// the German table's, or starts with one where a value follows.
TEST_F(TextsTest, EveryTextOfTheGermanWindowsIsGerman) {
  ScopedEnv language("LANGUAGE", "de");
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  startProgram();
  const MessageTable& messages = m_program->messages();
  QStringList german;
  for (int id = 0; id < messageIdLimit; ++id) {
    const QString text = QString::fromStdString(messages.text(id)).remove(QLatin1Char('&')).trimmed();
    if (!text.isEmpty()) german << text;
  }
  const auto isGerman = [&](const QString& text) {
    return std::any_of(german.begin(), german.end(), [&](const QString& known) {
      return text == known || (known.size() >= 4 && text.startsWith(known));
    });
  };

  QStringList shown = ownTexts(window());
  const QAbstractItemModel* model = window().listModel();
  for (int column = 0; column < model->columnCount(); ++column)
    shown << model->headerData(column, Qt::Horizontal).toString();
  window().toolbarAction(6)->trigger();  // "Preferences"
  PrefsWindow* prefs = m_frontEnd->views()->prefs().window();
  ASSERT_NE(prefs, nullptr);
  shown << ownTexts(*prefs);
  window().toolbarAction(0)->trigger();  // "Add"
  ASSERT_NE(lastDialog(), nullptr);
  shown << ownTexts(*lastDialog());

  int checked = 0;
  for (const QString& text : shown) {
    if (!text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}")))) continue;
    ++checked;
    EXPECT_TRUE(isGerman(text)) << text.toStdString();
  }
  EXPECT_GT(checked, 100);
}

TEST_F(TextsTest, InEnglishTheTextsSayFolderAndDevNull) {
  ScopedEnv language("LANGUAGE", "C");
  ScopedEnv lang("LANG", "C");
  startProgram();
  EXPECT_TRUE(menuEntries().contains(QStringLiteral("About Qt...")));
  const MessageTable& messages = m_program->messages();
  EXPECT_EQ(messages.text(msg::selectFolder), "Please select a folder...");
  for (const int id : {46, 48}) EXPECT_NE(messages.text(id).find("/dev/null"), std::string::npos) << id;
}

// Docks group the window with its menu entry by the desktop id; the texts that named
// another platform name Linux.
TEST_F(TextsTest, TheProgramIsALinuxDesktopProgram) {
  startProgram();
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.pullvex.Pullvex"));
  const QList<QLabel*> labels = window().findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](QLabel* l) { return l->text().startsWith(QStringLiteral("Make Linux, not war...")); }));
  for (QLabel* label : labels)
    EXPECT_FALSE(label->text().contains(QStringLiteral("MorphOS"))) << label->text().toStdString();
}

}  // namespace
}  // namespace pullvex::test
