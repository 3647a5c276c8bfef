// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "core/download_list.h"
#include "core/program_settings.h"
#include "ui/application_views.h"
#include "ui/prefs_window.h"
#include "ui/profile_editor.h"
#include "ui/profile_list_group.h"
#include "ui/url_dialog.h"
#include "ui_test_support.h"

namespace pullvex {
namespace {

// Clicks through the program's windows as ApplicationViews joins them together: toolbar, URL
// dialogs, preferences and profile editors. The views work on the list, settings and profile table
// that the fixture holds, so a test can click in a window and then read the outcome from those
// members. SetUp builds the views after the base class is set up, and TearDown destroys them
// before the base class is torn down.
class ApplicationViewsTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    profiles.assign({"Default"});
    ApplicationServices services;
    services.loadStoredSettings = [this] { ++loads; };
    views = std::make_unique<ApplicationViews>(list, messages, settings, profiles, QStringLiteral(PULLVEX_PROGDIR),
                                               std::move(services));
    views->mainWindow().show();
  }
  void TearDown() override {
    views.reset();
    UiTest::TearDown();
  }

  DownloadList list;
  ProgramSettings settings;
  ProfileNameTable profiles;
  std::unique_ptr<ApplicationViews> views;
  int loads = 0;
};

TEST_F(ApplicationViewsTest, ToolbarAddAndPreferencesOpenTheirWindows) {
  views->mainWindow().toolbarAction(0)->trigger();
  // Stops the test on a wrong count, because front() on an empty list is undefined.
  ASSERT_EQ(views->urlDialogs().openDialogs().size(), 1);
  UrlDialog* dialog = views->urlDialogs().openDialogs().front();
  EXPECT_TRUE(dialog->urlField()->text().isEmpty());
  views->mainWindow().toolbarAction(6)->trigger();
  ASSERT_NE(views->prefs().window(), nullptr);
  EXPECT_TRUE(views->prefs().window()->isVisible());
}

TEST_F(ApplicationViewsTest, EditButtonsOpenProfileEditors) {
  views->urlDialogs().openUrlDialog({});
  UrlDialog* dialog = views->urlDialogs().openDialogs().front();
  // The button is found by its label; the ampersand is Qt's mnemonic mark and is part of what
  // text() returns.
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("&Edit")) button->click();
  }
  ASSERT_EQ(views->profileEditors().openWindows().size(), 1);
  EXPECT_EQ(views->profileEditors().openWindows().front()->editor()->name(), "Default");

  views->prefs().openPrefsWindow();
  ProfileListGroup* group = views->prefs().window()->profileGroup();
  // Default is the single profile in the table, so a count of 2 means that an editor already open
  // for a name is not reused.
  group->editSelected();
  EXPECT_EQ(views->profileEditors().openWindows().size(), 2) << "the first profile is selected when the window opens";
}

TEST_F(ApplicationViewsTest, SwitchingCutLongStringsOnCutsTheRowsAlreadyInTheList) {
  // 19 characters and 60 more make 79; once cut, the text holds 25 + 5 + 25 = 55.
  const std::string longUrl = "http://example.org/" + std::string(60, 'u');
  // With 51 characters, the first 25 and the last 25 stay and just the middle one, at index 25,
  // gives way to the mark.
  const std::string longInfo = std::string(51, 'i');
  DownloadEntry templ;
  templ.urlText = longUrl;
  templ.infoText = longInfo;
  const RowId row = list.insertFromTemplate(templ, messages, noRow);
  templ.urlText = "http://example.org/short";
  templ.infoText = "Waiting...";
  const RowId shortRow = list.insertFromTemplate(templ, messages, noRow);

  views->prefs().openPrefsWindow();
  QCheckBox* cut = nullptr;
  for (QCheckBox* box : views->prefs().window()->findChildren<QCheckBox*>()) {
    if (box->text() == QStringLiteral("Cut long strings")) cut = box;
  }
  ASSERT_NE(cut, nullptr);
  ASSERT_FALSE(cut->isChecked());
  cut->click();

  EXPECT_EQ(settings.cutLongStrings, 1);
  EXPECT_EQ(list.entry(row)->urlText, longUrl.substr(0, 25) + "(...)" + longUrl.substr(longUrl.size() - 25));
  EXPECT_EQ(list.entry(row)->infoText, longInfo.substr(0, 25) + "(...)" + longInfo.substr(26));
  EXPECT_EQ(list.entry(shortRow)->urlText, "http://example.org/short");
  EXPECT_EQ(list.entry(shortRow)->infoText, "Waiting...");
  // Switching the option off changes the setting alone: the stored text has lost its middle, so
  // there is nothing to restore it from.
  cut->click();
  EXPECT_EQ(settings.cutLongStrings, 0);
  EXPECT_EQ(list.entry(row)->urlText.size(), 55u) << "a cut text stays cut";
}

}  // namespace
}  // namespace pullvex
