// SPDX-License-Identifier: GPL-3.0-or-later
// ADDURL, the clipboard offer and a dropped file's note against the real Add/Edit URL
// dialog (offscreen), and Qt's own clipboard feeding the monitor.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QObject>

#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/recording_views.h"
#include "platform/file_note.h"
#include "profiles/download_profile.h"
#include "profiles/profile_file.h"
#include "automation/clipboard_monitor.h"
#include "automation/file_note_on_complete.h"
#include "automation/script_commands.h"
#include "support/test_support.h"
#include "ui/path_field.h"
#include "ui/url_dialog.h"

namespace pullvex {
namespace {

// Sends script commands, clipboard changes and a dropped file's note into real URL dialogs and
// reads the result back from their fields. All tests share one QApplication, created on first use
// and never deleted; Qt keeps references to argc and argv, which is why these are static too. The
// fixture's constructor asks for it before SetUp builds any dialog. Each test then has its own
// profiles, dialogs and commands, and finds the dialog it caused through lastDialog.
QApplication& application() {
  static int argc = 1;
  static char name[] = "automation_dialog_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class UrlDialogOfferTest : public ::testing::Test {
 protected:
  UrlDialogOfferTest() { (void)application(); }
  void SetUp() override {
    // "Default" sits at index 0, the choice expected when a command names an unknown profile.
    profiles.assign({"Default", "WithDir"});
    DownloadProfile withDir;
    // WithDir has both the switch and a directory, so its dialogs start with /data/downloads
    // unless the command gives another. It is saved to disk under the temporary root, as dirs
    // points there.
    withDir.setInteger(ProfileProperty::ChangeSaveDir, 1);
    withDir.setText(ProfileProperty::SaveDir, std::string("/data/downloads"));
    ASSERT_EQ(saveProfile(withDir, "WithDir", false, messages, errors), ProfileFileStatus::ok);
    UrlDialogServices services;
    services.loadStoredSettings = [] {};
    services.addDownload = [](const DownloadRequest&) { return AddResult::added; };
    services.clipboardText = [] { return std::optional<std::string>(); };
    dialogs = std::make_unique<UrlDialogs>(messages, profiles, errors, std::move(services));
    commands = pullvexScriptCommands(*dialogs, [](const DownloadRequest&) { return AddResult::added; });
  }
  void TearDown() override { dialogs.reset(); }

  // The newest dialog, taken from the end of the list, or null when none is open; tests check for
  // null before they use it.
  UrlDialog* lastDialog() const {
    const auto open = dialogs->openDialogs();
    return open.empty() ? nullptr : open.back();
  }

  test::TempDir root{"pullvex-offer"};
  test::PullvexEnvOverride dirs{root.path()};
  MessageTable messages;
  ProfileNameTable profiles;
  test::RecordingErrors errors;
  std::unique_ptr<UrlDialogs> dialogs;
  std::vector<ScriptCommand> commands;
};

TEST_F(UrlDialogOfferTest, AddUrlWithAnUnknownProfileKeepsTheDefaultChoice) {
  const ScriptResult result =
    runScriptCommand(commands, "ADDURL URL=ftp://host/dir/file.lha CONFIG=NoSuch SAVEDIR=/tmp/in");
  EXPECT_EQ(result.code, 0);
  UrlDialog* dialog = lastDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->urlField()->text(), QStringLiteral("ftp://host/dir/file.lha"));
  EXPECT_EQ(dialog->profileChooser()->currentIndex(), 0);
  EXPECT_EQ(dialog->saveDirField()->text(), QStringLiteral("/tmp/in"));
}

TEST_F(UrlDialogOfferTest, AddUrlWithAnEmptySaveDirKeepsTheProfilesDirectory) {
  // The escaped quotes reach the command as SAVEDIR="", an empty value: the argument is present
  // but names no directory.
  EXPECT_EQ(runScriptCommand(commands, "ADDURL URL=http://h/a.zip CONFIG=WithDir SAVEDIR=\"\"").code, 0);
  UrlDialog* dialog = lastDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->profileChooser()->currentText(), QStringLiteral("WithDir"));
  EXPECT_EQ(dialog->saveDirField()->text(), QStringLiteral("/data/downloads"));

  EXPECT_EQ(runScriptCommand(commands, "ADDURL URL=http://h/b.zip CONFIG=WithDir SAVEDIR=/elsewhere").code, 0);
  // The second command opens a dialog of its own beside the first instead of reusing it.
  ASSERT_EQ(dialogs->openDialogs().size(), 2);
  EXPECT_EQ(lastDialog()->saveDirField()->text(), QStringLiteral("/elsewhere")) << "a given one wins";
}

TEST_F(UrlDialogOfferTest, TheQtClipboardFeedsTheMonitor) {
  ProgramSettings settings;
  settings.clipboardSupport = 1;
  settings.clipboardPattern = std::string(kDefaultClipboardPattern);
  // Reads the clipboard at each call, not once, so the monitor sees the current text. Contents
  // without text, such as an image, give nullopt and not an empty string.
  TextClipboardSource source([]() -> std::optional<std::string> {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasText()) return std::nullopt;
    return QGuiApplication::clipboard()->text().toStdString();
  });
  ClipboardMonitor monitor(settings, &source, *dialogs);
  // The connection is kept because the slot refers to a local monitor while qApp lives on past
  // this test.
  const QMetaObject::Connection watch = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, qApp,
                                                         [&monitor] { monitor.checkClipboardForUrl(); });
  QGuiApplication::clipboard()->setText(QStringLiteral("http://host/new.tgz"));
  // Lets Qt deliver pending events before the text changes again, so that each of the two texts
  // gets its turn.
  QCoreApplication::processEvents();
  QGuiApplication::clipboard()->setText(QStringLiteral("just words"));
  QCoreApplication::processEvents();
  // Must come before the monitor goes out of scope; a later clipboard change would otherwise call
  // into a destroyed object.
  QObject::disconnect(watch);
  // One dialog for two changes: the second text holds no URL and opens nothing.
  ASSERT_EQ(dialogs->openDialogs().size(), 1);
  EXPECT_EQ(lastDialog()->urlField()->text(), QStringLiteral("http://host/new.tgz"));
}

TEST_F(UrlDialogOfferTest, ADroppedFilesNoteOpensTheDialog) {
  const std::filesystem::path file = root.path() / "a.zip";
  ASSERT_TRUE(test::writeFile(file, "x"));
  // The file has to exist first, as the note is attached to it; the file's own content, "x", plays
  // no part in the offer.
  ASSERT_TRUE(setFileNote(file, "http://host/a.zip"));
  offerDroppedFile(*dialogs, file);
  ASSERT_NE(lastDialog(), nullptr);
  EXPECT_EQ(lastDialog()->urlField()->text(), QStringLiteral("http://host/a.zip"));
}

}  // namespace
}  // namespace pullvex
