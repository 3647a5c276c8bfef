// SPDX-License-Identifier: GPL-3.0-or-later
// What the windows refuse or fix before a download is made: a text that is no download
// URL stays in the dialog with a clear message, and a profile is stored when it is added.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "profiles/profile_file.h"
#include "ui/application_views.h"
#include "ui/error_windows.h"
#include "ui/main_window.h"
#include "ui/prefs_window.h"
#include "ui/profile_list_group.h"
#include "ui/url_dialog.h"
#include "windows/program_fixture.h"

namespace pullvex::test {
namespace {

class RefusedInputTest : public ProgramFixture {
 protected:
  [[nodiscard]] QStringList errorTexts() const {
    QStringList texts;
    for (ErrorWindow* shown : m_frontEnd->views()->errors().openWindows()) texts << shown->text();
    return texts;
  }
};

TEST_F(RefusedInputTest, TheDialogKeepsWhatIsNotADownloadUrlAndSaysWhy) {
  startProgram();
  for (const char* text : {"hello world", "file:///etc/passwd", "www.example.org/file.zip"}) {
    EXPECT_EQ(addThroughDialog(text), noRow) << text;
    UrlDialog* dialog = lastDialog();
    ASSERT_NE(dialog, nullptr) << "the dialog closed";
    EXPECT_EQ(dialog->urlField()->text().toStdString(), text);
    ASSERT_FALSE(errorTexts().empty());
    EXPECT_EQ(errorTexts().back().toStdString(), std::string("This is not an http, https or ftp URL:\n") + text);
    dialog->close();
  }
  EXPECT_EQ(list().childCount(noRow), 0);
  // What is one is taken as it was typed, blanks of a pasted path included.
  ASSERT_TRUE(writePatternFile(docs() / "a b.bin", 100));
  const RowId row = addThroughDialog(nginx().url("/a b.bin"));
  ASSERT_NE(row, noRow);
  EXPECT_TRUE(waitFor([&] { return entry(row).state == stateDone; })) << entry(row).logText;
}

TEST_F(RefusedInputTest, AProfileAddedInThePreferencesIsStoredAtOnce) {
  startProgram();
  m_frontEnd->views()->prefs().openPrefsWindow();
  PrefsWindow* prefs = m_frontEnd->views()->prefs().window();
  ASSERT_NE(prefs, nullptr);
  ProfileNameWindow* naming = prefs->profileGroup()->openAddWindow();
  naming->nameField()->setText(QStringLiteral("Fresh"));
  emit naming->okPressed(naming);
  EXPECT_TRUE(std::filesystem::exists(envProfilePath("Fresh").path));
  EXPECT_TRUE(std::filesystem::exists(envarcProfilePath("Fresh").path));
  m_profileNames.push_back("Fresh");
  m_program->storeSettings(m_profileNames, StoreMode::use);

  ASSERT_TRUE(writePatternFile(docs() / "f.bin", 100));
  const RowId row = addThroughDialog(nginx().url("/f.bin"), "Fresh");
  ASSERT_NE(row, noRow);
  EXPECT_TRUE(waitFor([&] { return entry(row).state == stateDone; })) << entry(row).logText;
  EXPECT_EQ(entry(row).profileName, "Fresh");
  EXPECT_TRUE(errorTexts().empty()) << errorTexts().join(QStringLiteral(" | ")).toStdString();
}

}  // namespace
}  // namespace pullvex::test
