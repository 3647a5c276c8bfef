// SPDX-License-Identifier: GPL-3.0-or-later
#include <filesystem>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTest>

#include "profiles/profile_file.h"
#include "ui/error_windows.h"
#include "ui/profile_editor.h"
#include "support/test_support.h"
#include "ui_test_support.h"

namespace pullvex {
namespace {

using P = ProfileProperty;

// Opens profile editors on files in the private drawers and drives them through their gadgets. A
// gadget is looked up by the ProfileProperty it edits, with check, field or cycle according to its
// kind, while profile() gives the record behind the gadgets. The tests compare the two, since a
// gadget and its record must agree for a save to write what is shown. A file meant to be read has
// to be stored before editorFor is called for its name.
class ProfileEditorTest : public test::UiTest {
 protected:
  std::unique_ptr<ProfileEditor> editorFor(const std::string& name) {
    return std::make_unique<ProfileEditor>(messages, errors, name);
  }
  // The ASSERT ends this helper and not the calling test, which goes on after a failed store with
  // the failure recorded.
  void store(const DownloadProfile& profile, const std::string& name) {
    ASSERT_EQ(saveProfile(profile, name, false, messages, errors), ProfileFileStatus::ok);
  }
  ErrorWindows errors{messages};
};

TEST_F(ProfileEditorTest, ANeverSavedProfileOpensWithTheInitialState) {
  auto editor = editorFor("Fresh");
  EXPECT_EQ(editor->pageList()->count(), 11);
  EXPECT_EQ(editor->pageList()->item(8)->text(), QStringLiteral("Recursive Retrieval"));
  EXPECT_EQ(editor->pageList()->currentRow(), 0);
  EXPECT_EQ(editor->pages()->currentIndex(), 0);
  // The checkmarks start off, so the gadgets that depend on them start disabled: BaseUrl waits for
  // UseBaseUrl and SpeedUnit for LimitSpeed.
  EXPECT_FALSE(editor->check(P::UseBaseUrl)->isChecked());
  EXPECT_FALSE(editor->field(P::BaseUrl)->isEnabled());
  EXPECT_FALSE(editor->cycle(P::SpeedUnit)->isEnabled());
  // These defaults must be in the record as well as in the fields. If they were merely displayed,
  // saving an untouched editor would write empty values.
  const struct {
    P property;
    const char* text;
  } initial[] = {{P::Retries, "20"}, {P::Timeout, "900"}, {P::SegmentCount, "10"}, {P::MaxDepth, "5"}};
  for (const auto& c : initial) {
    EXPECT_EQ(editor->field(c.property)->text(), QString::fromLatin1(c.text));
    EXPECT_EQ(editor->profile().textOrEmpty(c.property), c.text) << "what is shown is what is saved";
  }
  // Retries depends on no checkmark and can be edited at once. OwnUserAgent stays off until the
  // agent chooser stands on kOwnUserAgent.
  EXPECT_TRUE(editor->field(P::Retries)->isEnabled());
  EXPECT_EQ(editor->cycle(P::UserAgent)->count(), 9);
  EXPECT_FALSE(editor->field(P::OwnUserAgent)->isEnabled());
}

TEST_F(ProfileEditorTest, EachCheckmarkEnablesItsFieldsAndKeepsTheirText) {
  auto editor = editorFor("Deps");
  const struct {
    P check;
    P field;
  } pairs[] = {{P::UseBaseUrl, P::BaseUrl},         {P::UseOutputDocument, P::OutputDocument},
               {P::ChangeSaveDir, P::SaveDir},      {P::LimitSpeed, P::SpeedLimit},
               {P::UseProxyAuth, P::ProxyPassword}, {P::Segmented, P::SegmentCount},
               {P::UseExcludeDirs, P::ExcludeDirs}};
  for (const auto& c : pairs) {
    editor->check(c.check)->setChecked(true);
    EXPECT_TRUE(editor->field(c.field)->isEnabled());
    // The text "42" suits every field in the table, including those that take digits and the
    // segment count with its limit of three characters.
    editor->field(c.field)->setText(QStringLiteral("42"));
    // Switching off disables the field but must not clear it: the text stays both on screen and in
    // the record, and the checkmark's 0 alone says that it is not in use.
    editor->check(c.check)->setChecked(false);
    EXPECT_FALSE(editor->field(c.field)->isEnabled());
    EXPECT_EQ(editor->field(c.field)->text(), QStringLiteral("42"));
    EXPECT_EQ(editor->profile().textOrEmpty(c.field), "42");
    EXPECT_EQ(editor->profile().integer(c.check), 0);
  }
  // LimitSpeed governs two gadgets, the speed field tested in the loop and the unit chooser tested
  // here.
  editor->check(P::LimitSpeed)->setChecked(true);
  EXPECT_TRUE(editor->cycle(P::SpeedUnit)->isEnabled());
  // The chooser's index is itself the stored number, so the order of its entries is part of the
  // file format: entry 2 is saved as 2.
  editor->cycle(P::SpeedUnit)->setCurrentIndex(2);
  EXPECT_EQ(editor->profile().integer(P::SpeedUnit), 2);
}

// The HTTPS group of the HTTP page: a stored profile without it opens with none set, the
// fields save what they show, and a key file that others can read is pointed out.
TEST_F(ProfileEditorTest, HttpsGroupSavesItsFilesAndWarnsOfASharedKey) {
  DownloadProfile stored;
  stored.setInteger(P::Recursive, 1);
  store(stored, "Tls");
  auto editor = editorFor("Tls");
  for (const P p : {P::CaCertificateFile, P::CaDirectory, P::ClientCertificate, P::PrivateKeyFile}) {
    ASSERT_NE(editor->field(p), nullptr);
    EXPECT_TRUE(editor->field(p)->text().isEmpty());
    EXPECT_TRUE(editor->field(p)->isEnabled());
  }
  EXPECT_FALSE(editor->check(P::NoCheckCertificate)->isChecked());
  ASSERT_EQ(editor->cycle(P::CertificateType)->count(), 2);
  EXPECT_EQ(editor->cycle(P::CertificateType)->itemText(1), QStringLiteral("DER"));

  const std::filesystem::path key = m_temp->path() / "client.key";
  ASSERT_TRUE(test::writeFile(key, "key"));
  std::filesystem::permissions(key, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  editor->field(P::PrivateKeyFile)->setText(QString::fromStdString(key.string()));
  EXPECT_FALSE(editor->keyWarning()->isHidden());
  std::filesystem::permissions(key, std::filesystem::perms::owner_read);
  editor->field(P::PrivateKeyFile)->clear();
  editor->field(P::PrivateKeyFile)->setText(QString::fromStdString(key.string()));
  EXPECT_TRUE(editor->keyWarning()->isHidden());

  editor->field(P::CaCertificateFile)->setText(QStringLiteral("/home/u/ca.pem"));
  editor->cycle(P::CertificateType)->setCurrentIndex(1);
  editor->check(P::NoCheckCertificate)->setChecked(true);
  ASSERT_TRUE(editor->save(false));
  DownloadProfile reloaded;
  ASSERT_EQ(loadProfile("Tls", reloaded, messages, errors), ProfileFileStatus::ok);
  EXPECT_EQ(reloaded.textOrEmpty(P::CaCertificateFile), "/home/u/ca.pem");
  EXPECT_EQ(reloaded.textOrEmpty(P::PrivateKeyFile), key.string());
  EXPECT_EQ(reloaded.integer(P::CertificateType), 1);
  EXPECT_EQ(reloaded.integer(P::NoCheckCertificate), 1);
  EXPECT_EQ(reloaded.integer(P::Recursive), 1);
}

// The server's names (the worker's --content-disposition): off in a stored profile
// without it, saved when checked.
TEST_F(ProfileEditorTest, TheServersNamesCheckmarkSavesItsProperty) {
  store(DownloadProfile{}, "Names");
  auto editor = editorFor("Names");
  QCheckBox* names = editor->check(P::ServerNames);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->text(), QStringLiteral("Name files as the server says"));
  EXPECT_FALSE(names->isChecked());
  names->setChecked(true);
  ASSERT_TRUE(editor->save(false));
  DownloadProfile reloaded;
  ASSERT_EQ(loadProfile("Names", reloaded, messages, errors), ProfileFileStatus::ok);
  EXPECT_EQ(reloaded.integer(P::ServerNames), 1);
}

TEST_F(ProfileEditorTest, OtherAgentEnablesTheTextWhichSurvivesOtherChoices) {
  auto editor = editorFor("Agent");
  editor->cycle(P::UserAgent)->setCurrentIndex(kOwnUserAgent);
  EXPECT_TRUE(editor->field(P::OwnUserAgent)->isEnabled());
  editor->field(P::OwnUserAgent)->setText(QStringLiteral("MyAgent/1.0"));
  // Any entry other than kOwnUserAgent would do here. The typed agent stays in the record although
  // 3 is now the choice, so going back to the own agent does not lose it.
  editor->cycle(P::UserAgent)->setCurrentIndex(3);
  EXPECT_FALSE(editor->field(P::OwnUserAgent)->isEnabled());
  EXPECT_EQ(editor->profile().textOrEmpty(P::OwnUserAgent), "MyAgent/1.0");
  EXPECT_EQ(editor->profile().integer(P::UserAgent), 3);
}

TEST_F(ProfileEditorTest, ExclusivePairsDisableEachOtherWhileOn) {
  auto editor = editorFor("Pairs");
  const struct {
    P first;
    P second;
  } pairs[] = {{P::NoClobber, P::TimeStamping}, {P::Segmented, P::Recursive}};
  for (const auto& c : pairs) {
    // Both directions are tried, because the rule has to hold whichever member is switched on
    // first. A pass ends with both members off, which is the state that the next pass needs.
    for (const bool firstTurnsOn : {true, false}) {
      QCheckBox* on = editor->check(firstTurnsOn ? c.first : c.second);
      QCheckBox* other = editor->check(firstTurnsOn ? c.second : c.first);
      on->setChecked(true);
      // The other member is disabled rather than switched, so the two can't be turned on together
      // by hand.
      EXPECT_FALSE(other->isEnabled());
      on->setChecked(false);
      EXPECT_TRUE(other->isEnabled());
    }
  }
}

TEST_F(ProfileEditorTest, AFileWithBothMembersOnOpensWithTheWinnerOnly) {
  // The gadgets can't produce this state, so the record is filled directly and saved. Retries and
  // SaveDir are set too, to show that settling the pairs leaves other values alone.
  DownloadProfile both;
  both.setInteger(P::NoClobber, 1);
  both.setInteger(P::TimeStamping, 1);
  both.setInteger(P::Segmented, 1);
  both.setInteger(P::Recursive, 1);
  both.setInteger(P::ChangeSaveDir, 1);
  both.setText(P::SaveDir, std::string("/srv/in"));
  both.setText(P::Retries, std::string("3"));
  store(both, "Both");
  auto editor = editorFor("Both");
  // NoClobber wins over TimeStamping, and Recursive wins over Segmented. The loser is unchecked
  // and disabled, just as if the winner had been clicked.
  EXPECT_TRUE(editor->check(P::NoClobber)->isChecked());
  EXPECT_FALSE(editor->check(P::TimeStamping)->isChecked());
  EXPECT_FALSE(editor->check(P::TimeStamping)->isEnabled());
  EXPECT_TRUE(editor->check(P::Recursive)->isChecked());
  EXPECT_FALSE(editor->check(P::Segmented)->isChecked());
  EXPECT_FALSE(editor->check(P::Segmented)->isEnabled());
  // The loser is cleared in the record too; otherwise the next save would write back a pair that
  // excludes itself.
  EXPECT_EQ(editor->profile().integer(P::TimeStamping), 0);
  EXPECT_EQ(editor->profile().integer(P::Segmented), 0);
  EXPECT_TRUE(editor->field(P::SaveDir)->isEnabled());
  EXPECT_EQ(editor->field(P::SaveDir)->text(), QStringLiteral("/srv/in"));
  EXPECT_EQ(editor->field(P::Retries)->text(), QStringLiteral("3"));
}

// A hand-made file with what no gadget can show: the editor shows a value it can, and
// that value is what a save writes.
TEST_F(ProfileEditorTest, WhatTheEditorShowsIsWhatItSaves) {
  DownloadProfile odd;
  // The agent chooser has 9 entries, 0 to 8, so 11 lies past its end, while -1 lies before the
  // first unit. Both fall back to entry 0, in the record as well as on screen.
  odd.setInteger(P::UserAgent, 11);
  odd.setInteger(P::SpeedUnit, -1);
  odd.setText(P::SegmentCount, std::string("1234"));
  store(odd, "Odd");
  auto editor = editorFor("Odd");
  EXPECT_EQ(editor->cycle(P::UserAgent)->currentIndex(), 0);
  EXPECT_EQ(editor->profile().integer(P::UserAgent), 0);
  EXPECT_EQ(editor->profile().integer(P::SpeedUnit), 0);
  // The field holds at most three characters, so "1234" is cut at the end to "123" and is not
  // refused as a whole.
  EXPECT_EQ(editor->field(P::SegmentCount)->text(), QStringLiteral("123"));
  ASSERT_TRUE(editor->save(false));
  // Reading into a fresh record checks the file itself and not the state that the editor still
  // holds.
  DownloadProfile saved;
  (void)loadProfile("Odd", saved, messages, errors);
  EXPECT_EQ(saved.integer(P::UserAgent), 0);
  EXPECT_EQ(saved.textOrEmpty(P::SegmentCount), "123");
}

TEST_F(ProfileEditorTest, NumberFieldsTakeDigitsOnlyAndSegmentsAtMostThree) {
  auto editor = editorFor("Numbers");
  editor->show();
  QLineEdit* retries = editor->field(P::Retries);
  retries->clear();
  // Typed keys are filtered one by one: "a" and "-" are dropped, and the digits around them join
  // up to "123".
  QTest::keyClicks(retries, QStringLiteral("1a2-3"));
  EXPECT_EQ(retries->text(), QStringLiteral("123"));
  // The field must be enabled first, since a disabled Qt widget takes no key presses.
  editor->check(P::Segmented)->setChecked(true);
  QLineEdit* segments = editor->field(P::SegmentCount);
  segments->clear();
  // The fourth and fifth digits are ignored once three are in, and the record follows what the
  // field accepted.
  QTest::keyClicks(segments, QStringLiteral("12345"));
  EXPECT_EQ(segments->text(), QStringLiteral("123"));
  EXPECT_EQ(editor->profile().textOrEmpty(P::SegmentCount), "123");
}

TEST_F(ProfileEditorTest, SaveUseAndCancelReachTheFilesAsTheySay) {
  ProfileEditors editors(messages, errors);
  const auto envFile = envPullvex() / "Kept.prefs";
  const auto envarcFile = envarcPullvex() / "Kept.prefs";

  ProfileEditorWindow* cancelled = editors.openProfileEditor("Kept");
  ASSERT_NE(cancelled, nullptr);
  EXPECT_EQ(cancelled->windowTitle(), QStringLiteral("Download prefs for the Kept profile"));
  // Without a change in the editor, the missing file below would not show that cancel discards
  // anything.
  cancelled->editor()->check(P::Mirror)->setChecked(true);
  cancelled->closeEditor();
  test::runPostedEvents();
  EXPECT_FALSE(std::filesystem::exists(envFile));

  // Both editors open on the same name before either one saves, so each starts from a profile with
  // Mirror off and knows nothing of the other's change.
  ProfileEditorWindow* used = editors.openProfileEditor("Kept");
  ProfileEditorWindow* saved = editors.openProfileEditor("Kept");
  EXPECT_EQ(editors.openCount(), 2);
  used->editor()->check(P::Mirror)->setChecked(true);
  // False writes the ENV: file alone, which lasts for the session; the true below writes ENVARC:
  // as well.
  used->saveAndClose(false);
  EXPECT_TRUE(std::filesystem::exists(envFile));
  EXPECT_FALSE(std::filesystem::exists(envarcFile));
  saved->editor()->check(P::Spider)->setChecked(true);
  saved->saveAndClose(true);
  test::runPostedEvents();
  EXPECT_TRUE(std::filesystem::exists(envarcFile));
  EXPECT_EQ(editors.openCount(), 0);

  // A save writes the editor's whole record without merging. The second editor never saw Mirror
  // switched on, so its 0 replaces the 1 that the first had saved.
  DownloadProfile reread;
  ASSERT_EQ(loadProfile("Kept", reread, messages, errors), ProfileFileStatus::ok);
  EXPECT_EQ(reread.integer(P::Spider), 1) << "the editor saved last decides";
  EXPECT_EQ(reread.integer(P::Mirror), 0);
  // An empty name has no file to edit, so no window is made.
  EXPECT_EQ(editors.openProfileEditor(""), nullptr);
}

}  // namespace
}  // namespace pullvex
