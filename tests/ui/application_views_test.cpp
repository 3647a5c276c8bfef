// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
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

class ApplicationViewsTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        profiles.assign({"Default"});
        ApplicationServices services;
        services.loadStoredSettings = [this] { ++loads; };
        views = std::make_unique<ApplicationViews>(list, messages, settings, profiles,
                                                   QStringLiteral(PULLVEX_PROGDIR), std::move(services));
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
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("&Edit")) button->click();
    }
    ASSERT_EQ(views->profileEditors().openWindows().size(), 1);
    EXPECT_EQ(views->profileEditors().openWindows().front()->editor()->name(), "Default");

    views->prefs().openPrefsWindow();
    ProfileListGroup* group = views->prefs().window()->profileGroup();
    group->editSelected();
    EXPECT_EQ(views->profileEditors().openWindows().size(), 2) << "the first profile is selected when the window opens";
}

}  // namespace
}  // namespace pullvex
