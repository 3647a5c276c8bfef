// SPDX-License-Identifier: GPL-3.0-or-later
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "core/program_settings.h"
#include "platform/cookie_files.h"
#include "profiles/profile_file.h"
#include "ui/error_windows.h"
#include "ui/path_field.h"
#include "ui/url_dialog.h"
#include "ui_test_support.h"

namespace pullvex {
namespace {

class UrlDialogTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Two of the names differ in case alone, which lets a test tell exact matching from matching
    // that ignores case.
    profiles.assign({"Default", "WithDir", "withdir"});
    UrlDialogServices services;
    services.loadStoredSettings = [this] { ++loads; };
    services.addDownload = [this](const DownloadRequest& request) {
      // The request is recorded before the answer is given, so refused requests are counted in
      // requests too.
      requests.push_back(request);
      return nextResult;
    };
    services.clipboardText = [this] { return clip; };
    dialogs = std::make_unique<UrlDialogs>(messages, profiles, errors, std::move(services));
    DownloadProfile withDir;
    // The directory is set together with its checkmark. "WithDir" is the one profile here that has
    // a file and so a directory to offer.
    withDir.setInteger(ProfileProperty::ChangeSaveDir, 1);
    withDir.setText(ProfileProperty::SaveDir, std::string("/data/downloads"));
    ASSERT_EQ(saveProfile(withDir, "WithDir", false, messages, errors), ProfileFileStatus::ok);
  }
  void TearDown() override {
    dialogs.reset();
    UiTest::TearDown();
  }

  // openUrlDialog gives back no dialog, so the new one is found by comparing the list's size
  // before and after. A dialog that was not opened gives nullptr, and not the last of the older
  // ones.
  UrlDialog* open(const DialogFill& fill) {
    const auto before = dialogs->openDialogs().size();
    dialogs->openUrlDialog(fill);
    const auto open = dialogs->openDialogs();
    return open.size() > before ? open.back() : nullptr;
  }

  ProfileNameTable profiles;
  ErrorWindows errors{messages};
  std::unique_ptr<UrlDialogs> dialogs;
  std::vector<DownloadRequest> requests;
  AddResult nextResult = AddResult::added;
  std::optional<std::string> clip;
  int loads = 0;
};

TEST_F(UrlDialogTest, OpensWithItsInitialStates) {
  UrlDialog* dialog = open({});
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(loads, 1) << "the stored settings are loaded first";
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Add/Edit Url"));
  EXPECT_TRUE(dialog->urlField()->isEnabled());
  // The URL and the input file exclude each other, and the URL is the one in use at the start.
  EXPECT_FALSE(dialog->inputFileField()->isEnabled());
  EXPECT_FALSE(dialog->ftpGroup()->isEnabled());
  EXPECT_FALSE(dialog->httpGroup()->isEnabled());
  // An empty fill is not an edit of an existing download, and the priority row stays hidden for
  // it.
  EXPECT_TRUE(dialog->priorityRow()->isHidden());
  EXPECT_EQ(dialog->profileChooser()->currentIndex(), 0);
  EXPECT_EQ(dialog->profileChooser()->count(), 3);
  EXPECT_TRUE(dialog->saveDirField()->text().isEmpty());
}

TEST_F(UrlDialogTest, ReadUrlsFromFileSwapsTheEnabledField) {
  DialogFill fill;
  // The fill's number becomes the checkmark, which in turn decides the field that is enabled.
  // Clearing the checkmark by hand below has to swap the two back.
  fill.useInputFile = 1;
  fill.inputFile = "/tmp/urls.txt";
  UrlDialog* dialog = open(fill);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->inputFileCheck()->isChecked());
  EXPECT_TRUE(dialog->inputFileField()->isEnabled());
  EXPECT_EQ(dialog->inputFileField()->text(), QStringLiteral("/tmp/urls.txt"));
  EXPECT_FALSE(dialog->urlField()->isEnabled());
  dialog->inputFileCheck()->setChecked(false);
  EXPECT_TRUE(dialog->urlField()->isEnabled());
  EXPECT_FALSE(dialog->inputFileField()->isEnabled());
}

TEST_F(UrlDialogTest, FtpCredentialsSwitchHttpOffButNotTheOtherWayRound) {
  UrlDialog* dialog = open({});
  ASSERT_NE(dialog, nullptr);
  dialog->httpCheck()->setChecked(true);
  EXPECT_TRUE(dialog->httpGroup()->isEnabled());
  // Switching FTP on takes back the HTTP checkmark, and its group is disabled along with it.
  dialog->ftpCheck()->setChecked(true);
  EXPECT_TRUE(dialog->ftpGroup()->isEnabled());
  EXPECT_FALSE(dialog->httpCheck()->isChecked());
  EXPECT_FALSE(dialog->httpGroup()->isEnabled());
  // The rule runs one way: HTTP can be switched on again afterwards while FTP stays on, so both
  // may be on when the dialog is submitted.
  dialog->httpCheck()->setChecked(true);
  EXPECT_TRUE(dialog->ftpCheck()->isChecked());
  EXPECT_TRUE(dialog->httpGroup()->isEnabled());
  dialog->ftpCheck()->setChecked(false);
  EXPECT_FALSE(dialog->ftpGroup()->isEnabled());
}

TEST_F(UrlDialogTest, ProfileChoiceFillsTheSaveDirectoryAndTheFillRecordWins) {
  DialogFill fill;
  // The fill names a profile and no directory, so the field takes the directory stored in that
  // profile.
  fill.profileName = "WithDir";
  UrlDialog* dialog = open(fill);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->profileChooser()->currentIndex(), 1);
  EXPECT_EQ(dialog->saveDirField()->text(), QStringLiteral("/data/downloads"));

  // When the fill has a directory as well, it must survive the choice of the profile, so it has to
  // be set after the profile's own directory or in place of it.
  fill.saveDir = "/home/me/in";
  dialog = open(fill);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->saveDirField()->text(), QStringLiteral("/home/me/in"));

  dialog = open({});
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->saveDirField()->text().isEmpty());
  // Choosing the profile by hand fills the field just as the fill's profile name does.
  dialog->profileChooser()->setCurrentIndex(1);
  EXPECT_EQ(dialog->saveDirField()->text(), QStringLiteral("/data/downloads"));
  dialog->saveDirField()->setText(QStringLiteral("/kept"));
  // "Default" has no directory to offer. The field then keeps what was typed and is not emptied.
  dialog->profileChooser()->setCurrentIndex(0);
  EXPECT_EQ(dialog->saveDirField()->text(), QStringLiteral("/kept")) << "a profile without a directory leaves it";
}

TEST_F(UrlDialogTest, ProfileNamesMatchExactlyElseTheFirstIsUsed) {
  const struct {
    const char* name;
    int index;
  } cases[] = {{"withdir", 2}, {"WithDir", 1}, {"WITHDIR", 0}, {"missing", 0}};
  // "WITHDIR" matches neither spelling and falls back to index 0, the same as a name that is
  // missing altogether. An unknown profile is therefore no error and still opens the dialog.
  for (const auto& c : cases) {
    DialogFill fill;
    fill.profileName = c.name;
    UrlDialog* dialog = open(fill);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->profileChooser()->currentIndex(), c.index) << c.name;
  }
}

TEST_F(UrlDialogTest, NoProfileShowsTheMessageInsteadOfTheDialog) {
  // The table is emptied after SetUp, so the dialog must look at the names when it is opened and
  // not when UrlDialogs is made.
  profiles.clear();
  EXPECT_EQ(open({}), nullptr);
  const auto shown = errors.openWindows();
  // One error window takes the dialog's place, and no dialog is counted as open.
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0]->text(),
            QStringLiteral("Couldn't find any download profile!\nPlease go to Prefs->Download to create one."));
  EXPECT_EQ(dialogs->openCount(), 0);
}

TEST_F(UrlDialogTest, DownloadHandsOverTheGadgetsAndClosesOnlyThatDialog) {
  // This dialog stays open through the second one's submit, to show that closing one leaves the
  // other alone.
  UrlDialog* first = open({});
  DialogFill fill;
  fill.url = "http://host/a.zip";
  fill.httpAuth = 1;
  fill.httpUser = "me";
  fill.httpPassword = "secret";
  fill.priority = 7;
  fill.editMode = 1;
  fill.editedRow = 42;
  UrlDialog* second = open(fill);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(dialogs->openCount(), 2);
  // Dialogs open at the same time need different object names, or they could not be told apart by
  // name.
  EXPECT_NE(first->objectName(), second->objectName());

  // The fill named no profile, so the choice is made by hand. The request has to carry both the
  // index 2 and its name "withdir".
  second->profileChooser()->setCurrentIndex(2);
  // The true asks for the download to start now and arrives as startNow 1; the false further down
  // arrives as 0.
  second->submit(true);
  ASSERT_EQ(requests.size(), 1u);
  const DownloadRequest& request = requests[0];
  EXPECT_EQ(request.fromDialog, 1);
  EXPECT_EQ(request.startNow, 1);
  EXPECT_EQ(request.profileIndex, 2);
  EXPECT_EQ(request.profileName, "withdir");
  EXPECT_EQ(request.url, "http://host/a.zip");
  EXPECT_EQ(request.httpAuth, 1);
  EXPECT_EQ(request.httpUser, "me");
  EXPECT_EQ(request.httpPassword, "secret");
  EXPECT_EQ(request.ftpAuth, 0);
  // Priority, edit mode and edited row come from the fill and must pass through the dialog
  // unchanged, or an edit would reach the wrong row.
  EXPECT_EQ(request.priority, 7);
  EXPECT_EQ(request.editMode, 1);
  EXPECT_EQ(request.editedRow, 42u);
  // A submitted dialog is disposed of late, so the list is compared after the posted events have
  // run.
  test::runPostedEvents();
  EXPECT_EQ(dialogs->openDialogs(), QList<UrlDialog*>{first});
  EXPECT_EQ(dialogs->openCount(), 1);

  // With a refusal the request is still recorded, but the dialog remains, so that the user can
  // correct it and try again.
  nextResult = AddResult::refused;
  first->submit(false);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].startNow, 0);
  test::runPostedEvents();
  EXPECT_EQ(dialogs->openDialogs(), QList<UrlDialog*>{first}) << "a refused request leaves the dialog open";
  first->close();
  test::runPostedEvents();
  EXPECT_EQ(dialogs->openCount(), 0);
}

// A browser's referrer and cookie file ride along unseen; the cookie file goes with a
// dialog closed unused, and stays with the download a dialog handed it to.
TEST_F(UrlDialogTest, ABrowsersCookieFileGoesWithTheDownloadOrWithTheDialog) {
  const PlatformResult<std::filesystem::path> kept = writeCookieFile("# Netscape HTTP Cookie File\n");
  const PlatformResult<std::filesystem::path> dropped = writeCookieFile("# Netscape HTTP Cookie File\n");
  // Both files must exist at the start; otherwise the missing file at the end would prove nothing.
  ASSERT_TRUE(kept && dropped);
  DialogFill fill;
  fill.url = "http://host/a.zip";
  fill.referer = "http://host/page";
  fill.cookieFile = kept.value().string();
  UrlDialog* taken = open(fill);
  // The same fill is used again with another path. The first dialog must have its own copy by now,
  // as its request is later expected to carry the first path.
  fill.cookieFile = dropped.value().string();
  UrlDialog* cancelled = open(fill);
  ASSERT_NE(taken, nullptr);
  ASSERT_NE(cancelled, nullptr);

  // A refusal comes first, to show that the dialog still holds the cookie file and the referrer
  // afterwards and hands them over on the second try.
  nextResult = AddResult::refused;
  taken->submit(true);
  nextResult = AddResult::added;
  taken->submit(true);
  ASSERT_EQ(requests.size(), 2u);
  // Index 1 is the accepted request; index 0 is the refused one.
  EXPECT_EQ(requests[1].referer, "http://host/page");
  EXPECT_EQ(requests[1].cookieFile, kept.value().string());
  // This dialog closes without a submit, so it still owns its file and has to delete it.
  cancelled->close();
  test::runPostedEvents();
  EXPECT_EQ(dialogs->openCount(), 0);
  // The accepted download now owns the first file, so the end of its dialog must not delete it.
  EXPECT_TRUE(std::filesystem::exists(kept.value()));
  EXPECT_FALSE(std::filesystem::exists(dropped.value()));
}

TEST_F(UrlDialogTest, PasteReplacesTheUrlOnlyWithSomeText) {
  DialogFill fill;
  fill.url = "http://old/";
  UrlDialog* dialog = open(fill);
  ASSERT_NE(dialog, nullptr);
  // No clipboard text at all and an empty text are separate cases for std::optional, and neither
  // may wipe out the URL that is there.
  clip = std::nullopt;
  dialog->pasteUrl();
  EXPECT_EQ(dialog->urlField()->text(), QStringLiteral("http://old/"));
  clip = std::string();
  dialog->pasteUrl();
  EXPECT_EQ(dialog->urlField()->text(), QStringLiteral("http://old/"));
  // A text that is not empty replaces the whole field and is not inserted into the old URL.
  clip = std::string("ftp://new/file.iso");
  dialog->pasteUrl();
  EXPECT_EQ(dialog->urlField()->text(), QStringLiteral("ftp://new/file.iso"));
}

}  // namespace
}  // namespace pullvex
