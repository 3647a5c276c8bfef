// SPDX-License-Identifier: GPL-3.0-or-later
#include <filesystem>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>

#include "profiles/profile_file.h"
#include "ui/error_windows.h"
#include "ui/profile_list_group.h"
#include "ui_test_support.h"

namespace pullvex {
namespace {

// Runs the profile list and its name windows over real profile files, starting from the names
// "Default" and "Unnamed", neither of which has a file yet. A name goes from a name window through
// nameAccepted, which either changes the list and closes the window or opens an error window and
// leaves the name window open. Copy, delete and edit work on the current row, so a test selects a
// row first. Copying and deleting touch the files at once, without waiting for the preferences to
// be stored.
class ProfileListTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    group = std::make_unique<ProfileListGroup>(messages, errors);
    group->setNames({"Default", "Unnamed"});
    group->show();
  }
  void TearDown() override {
    group.reset();
    UiTest::TearDown();
  }
  // Plays a user who types a name and presses OK. An accepted window leaves openNameWindows(), a
  // refused one stays in it, and that is the result. The posted events run before the check
  // because a closed window is disposed of late.
  bool nameWindowOk(ProfileNameWindow::Purpose purpose, const QString& name) {
    ProfileNameWindow* window =
      purpose == ProfileNameWindow::Purpose::add ? group->openAddWindow() : group->openCopyWindow();
    window->nameField()->setText(name);
    group->nameAccepted(window);
    test::runPostedEvents();
    return !group->openNameWindows().contains(window);
  }
  void select(int row) { group->list()->setCurrentRow(row); }

  ErrorWindows errors{messages};
  std::unique_ptr<ProfileListGroup> group;
};

TEST_F(ProfileListTest, AddAppendsNewNamesAndRefusesExactDuplicates) {
  // Names are compared with regard to case, so "default" may stand beside "Default".
  EXPECT_TRUE(nameWindowOk(ProfileNameWindow::Purpose::add, QStringLiteral("default")));
  EXPECT_EQ(group->names(), (std::vector<std::string>{"Default", "Unnamed", "default"}));
  EXPECT_TRUE(errors.openWindows().empty());
  // The exact duplicate is refused with one error window, and the list keeps its three names.
  EXPECT_FALSE(nameWindowOk(ProfileNameWindow::Purpose::add, QStringLiteral("Default")));
  ASSERT_EQ(errors.openWindows().size(), 1);
  EXPECT_EQ(errors.openWindows()[0]->text(), QStringLiteral("A profile of that name already exists!"));
  EXPECT_EQ(group->names().size(), 3u);
}

TEST_F(ProfileListTest, EmptyAddBecomesUnnamedAndMayCollide) {
  ProfileNameWindow* window = group->openAddWindow();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Name profile:"));
  // Nothing was typed, so the name becomes "Unnamed" and is written back into the field. It then
  // goes through the usual duplicate check and fails, as the starting list already holds it.
  group->nameAccepted(window);
  EXPECT_EQ(window->nameField()->text(), QStringLiteral("Unnamed"));
  EXPECT_EQ(errors.openWindows().size(), 1);
  EXPECT_EQ(group->names().size(), 2u);
  EXPECT_TRUE(group->openNameWindows().contains(window)) << "the window stays open on a duplicate";
}

TEST_F(ProfileListTest, NamesThatWouldLeaveTheProfileDrawerAreRefused) {
  // A profile name becomes part of a file name, so "../evil" would put the file above the drawer.
  // It is refused before it reaches the list.
  EXPECT_FALSE(nameWindowOk(ProfileNameWindow::Purpose::add, QStringLiteral("../evil")));
  EXPECT_EQ(group->names().size(), 2u);
  EXPECT_EQ(errors.openWindows().size(), 1);
}

TEST_F(ProfileListTest, CopyCopiesBothFilesAtOnce) {
  DownloadProfile profile;
  profile.setInteger(ProfileProperty::Mirror, 1);
  // The true stores the profile in both drawers, which gives the copy two files to duplicate.
  ASSERT_EQ(saveProfile(profile, "Default", true, messages, errors), ProfileFileStatus::ok);
  select(0);
  ProfileNameWindow* window = group->openCopyWindow();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Copy as"));
  window->nameField()->setText(QStringLiteral("Mirror"));
  group->nameAccepted(window);
  // Accepting the name is enough: the new entry is last in the list and both files exist with no
  // further step.
  EXPECT_EQ(group->names().back(), "Mirror");
  EXPECT_TRUE(std::filesystem::exists(envPullvex() / "Mirror.prefs"));
  EXPECT_TRUE(std::filesystem::exists(envarcPullvex() / "Mirror.prefs"));

  select(1);  // "Unnamed" was never saved
  // A profile without files can still be copied. The name is added and no file is made up for it.
  EXPECT_TRUE(nameWindowOk(ProfileNameWindow::Purpose::copy, QStringLiteral("Other")));
  EXPECT_EQ(group->names().back(), "Other");
  EXPECT_FALSE(std::filesystem::exists(envPullvex() / "Other.prefs"));

  select(0);
  // Unlike add, copy does not turn an empty name into "Unnamed". The name is listed, but no file
  // called ".prefs" may appear.
  EXPECT_TRUE(nameWindowOk(ProfileNameWindow::Purpose::copy, QString()));
  EXPECT_EQ(group->names().back(), "") << "an empty copy name is added as it is";
  EXPECT_FALSE(std::filesystem::exists(envPullvex() / ".prefs"));
}

TEST_F(ProfileListTest, CopyWithoutSelectionDoesNothing) {
  group->list()->clearSelection();
  // In Qt clearing the selection can leave a current item behind, and the current row is what
  // counts as the choice here, so it is cleared separately.
  group->list()->setCurrentItem(nullptr);
  ProfileNameWindow* window = group->openCopyWindow();
  window->nameField()->setText(QStringLiteral("New"));
  group->nameAccepted(window);
  EXPECT_EQ(group->names().size(), 2u);
}

TEST_F(ProfileListTest, DeleteRemovesTheFilesAndTheName) {
  ASSERT_EQ(saveProfile(DownloadProfile{}, "Default", true, messages, errors), ProfileFileStatus::ok);
  select(0);
  group->deleteSelected();
  EXPECT_EQ(group->names(), std::vector<std::string>{"Unnamed"});
  EXPECT_FALSE(std::filesystem::exists(envPullvex() / "Default.prefs"));
  EXPECT_FALSE(std::filesystem::exists(envarcPullvex() / "Default.prefs"));
  // The first delete moved "Unnamed" up to row 0. It has no files, and their absence must not open
  // an error window.
  select(0);
  group->deleteSelected();  // never saved: only the name goes
  EXPECT_TRUE(group->names().empty());
  EXPECT_TRUE(errors.openWindows().empty());
}

TEST_F(ProfileListTest, EditAndDoubleClickOpenTheSelectedProfile) {
  std::vector<std::string> opened;
  group->openProfileEditor = [&](const std::string& name) { opened.push_back(name); };
  select(1);
  group->editSelected();
  // The signal is emitted by hand in place of a real double click. Together with editSelected() it
  // makes two calls, both with the name from row 1.
  emit group->list()->itemDoubleClicked(group->list()->item(1));
  EXPECT_EQ(opened, (std::vector<std::string>{"Unnamed", "Unnamed"}));
}

}  // namespace
}  // namespace pullvex
