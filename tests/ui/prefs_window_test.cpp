// SPDX-License-Identifier: GPL-3.0-or-later
#include <filesystem>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimeEdit>

#include "app/settings_file.h"
#include "ui/error_windows.h"
#include "ui/pen_chooser.h"
#include "ui/prefs_window.h"
#include "ui/suspend_question.h"
#include "ui/profile_list_group.h"
#include "ui/seconds_slider.h"
#include "ui_test_support.h"

namespace pullvex {
namespace {

using namespace std::chrono_literals;

// The window over the real settings file in a private ENV:/ENVARC:.
class PrefsWindowTest : public test::UiTest {
 protected:
  // The window gets its loading, storing and timer through PrefsServices, so the test can count
  // the calls while real files are read and written. The directories are asked for only after the
  // base SetUp has run.
  void SetUp() override {
    UiTest::SetUp();
    dirs = SettingsDirs{envPullvex().string(), envarcPullvex().string()};
    PrefsServices services;
    // Loads in place into the fixture's settings and profiles, the same objects the window works
    // on. With no file yet the values stay as they are, which lets tests preset them before
    // opening the window.
    services.loadStoredSettings = [this] {
      ++loads;
      (void)loadSettings(dirs, settings, profiles);
    };
    // true stores in save mode and false in use mode; only save also writes the ENVARC: drawer.
    services.storeSettings = [this](bool save, const std::vector<std::string>& list) {
      (void)pullvex::storeSettings(dirs, settings, list, save ? StoreMode::save : StoreMode::use);
    };
    services.armRefreshTimer = [this] { ++arms; };
    windows = std::make_unique<PrefsWindows>(messages, settings, profiles, errors, std::move(services));
  }
  void TearDown() override {
    windows.reset();
    UiTest::TearDown();
  }

  SettingsDirs dirs;
  ProgramSettings settings;
  ProfileNameTable profiles;
  // Stands before windows, which is constructed with it.
  ErrorWindows errors{messages};
  std::unique_ptr<PrefsWindows> windows;
  int loads = 0;
  int arms = 0;
};

TEST_F(PrefsWindowTest, OneWindowAtATimeWithItsPagesAndFirstGroup) {
  windows->openPrefsWindow();
  PrefsWindow* window = windows->window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Pullvex Preferences"));
  EXPECT_EQ(loads, 1);
  windows->openPrefsWindow();
  EXPECT_EQ(windows->window(), window);
  EXPECT_EQ(loads, 1) << "the open window is only brought to the front";
  EXPECT_EQ(window->pageList()->count(), 5);
  EXPECT_EQ(window->pages()->currentIndex(), 0);
  // Choosing a row of the list must turn the stacked page with it.
  window->pageList()->setCurrentRow(2);
  EXPECT_EQ(window->pages()->currentIndex(), 2);
  EXPECT_EQ(window->updateFrequencySlider()->text(), QStringLiteral("real time"));
  EXPECT_FALSE(window->clipboardPatternField()->isEnabled());
}

// The schedule page shows the stored schedule and sends each change: the days as bits
// from Monday, the times as minutes after midnight.
TEST_F(PrefsWindowTest, TheSchedulePageShowsAndChangesTheSchedule) {
  settings.scheduleOn = 1;
  // 0x1f has bits 0 to 4 set, Monday to Friday. Saturday is bit 5, so its box starts unchecked,
  // and checking it gives 0x3f.
  settings.scheduleDays = 0x1f;
  // 22 * 60 + 30 = 1350 minutes after midnight, which the page has to show as 22:30.
  settings.scheduleStart = 22 * 60 + 30;
  windows->openPrefsWindow();
  PrefsWindow* window = windows->window();
  window->pageList()->setCurrentRow(4);
  // The widgets are looked up by object name, and findChild returns null for a name that does not
  // exist, so these strings must match those given in the window.
  auto* on = window->findChild<QCheckBox*>(QStringLiteral("scheduleOn"));
  auto* saturday = window->findChild<QCheckBox*>(QStringLiteral("scheduleDay5"));
  auto* start = window->findChild<QTimeEdit*>(QStringLiteral("scheduleStart"));
  auto* stopOn = window->findChild<QCheckBox*>(QStringLiteral("scheduleStopOn"));
  auto* stop = window->findChild<QTimeEdit*>(QStringLiteral("scheduleStop"));
  auto* whenDone = window->findChild<QComboBox*>(QStringLiteral("whenQueueDone"));
  ASSERT_TRUE(on && saturday && start && stopOn && stop && whenDone);
  EXPECT_TRUE(on->isChecked());
  EXPECT_FALSE(saturday->isChecked());
  EXPECT_EQ(start->time(), QTime(22, 30));
  // The stop time can be edited only while its own check box is on.
  EXPECT_FALSE(stop->isEnabled());

  saturday->setChecked(true);
  // 1:15 is stored as 75 minutes, and 6:00 below as 360.
  start->setTime(QTime(1, 15));
  stopOn->setChecked(true);
  EXPECT_TRUE(stop->isEnabled());
  stop->setTime(QTime(6, 0));
  whenDone->setCurrentIndex(2);
  EXPECT_EQ(settings.scheduleDays, 0x3f);
  EXPECT_EQ(settings.scheduleStart, 75);
  EXPECT_EQ(settings.scheduleStopOn, 1);
  EXPECT_EQ(settings.scheduleStop, 360);
  EXPECT_EQ(settings.whenQueueDone, 2);
  on->setChecked(false);
  EXPECT_EQ(settings.scheduleOn, 0);
  EXPECT_FALSE(start->isEnabled());
  window->close();
  test::runPostedEvents();
}

// The question before a suspend says no by itself when nobody answers.
TEST_F(PrefsWindowTest, TheSuspendQuestionAnswersNoWhenNobodyAnswers) {
  std::vector<bool> answers;
  // Held in a QPointer, which turns null when the box is deleted, so its end can be checked. The
  // 200 ms are the time allowed for an answer.
  QPointer<QMessageBox> box = askBeforeSuspend(
    messages, nullptr, [&](bool yes) { answers.push_back(yes); }, 200ms);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 5000));
  // Exactly one answer: closing the box after the timeout must not report a second one.
  EXPECT_EQ(answers, std::vector<bool>{false});
  test::runPostedEvents();
  EXPECT_TRUE(box.isNull());
}

// The long pattern has the page's width, and its start is in view.
TEST_F(PrefsWindowTest, TheClipboardPatternFieldHasTheWidthOfThePage) {
  // Set before the window opens, because the field is filled from the settings then.
  settings.clipboardPattern = std::string(kFirstRunClipboardPattern);
  windows->openPrefsWindow();
  PrefsWindow* window = windows->window();
  window->resize(900, 600);
  window->show();
  test::runPostedEvents();
  QLineEdit* pattern = window->clipboardPatternField();
  const QWidget* page = pattern->parentWidget();
  // A tenth of the page's width is allowed for margins.
  EXPECT_GE(pattern->width(), page->width() * 9 / 10) << pattern->width() << " of " << page->width();
  // QLineEdit puts the cursor behind a newly set text and scrolls there, so a long pattern shows
  // its start only with the cursor moved back to 0.
  EXPECT_EQ(pattern->cursorPosition(), 0);
  window->close();
  test::runPostedEvents();
}

TEST_F(PrefsWindowTest, ChangesTakeEffectAtOnceAndCancelRestoresTheStoredValues) {
  windows->openPrefsWindow();
  PrefsWindow* window = windows->window();
  // Box 0 stands for hideFileName, and box 1, used further down, for hideGauge.
  window->hideCheck(0)->setChecked(true);
  // The slider counts tenths of a second, so 15 reads as 1.5 s.
  window->updateFrequencySlider()->setValue(15);
  window->clipboardCheck()->setChecked(true);
  EXPECT_TRUE(window->clipboardPatternField()->isEnabled());
  window->findChildren<QPushButton*>();  // the "Default" button:
  // The button is found by its label, in which the ampersand marks the shortcut letter.
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("&Default")) button->click();
  }
  EXPECT_EQ(settings.hideFileName, 1);
  EXPECT_EQ(settings.updateFrequency, 15);
  EXPECT_EQ(window->updateFrequencySlider()->text(), QStringLiteral("1.5 s"));
  EXPECT_EQ(settings.clipboardPattern, kDefaultClipboardPattern);
  window->close();
  test::runPostedEvents();
  EXPECT_EQ(windows->window(), nullptr);
  // One load from opening and one from closing: closing the window counts as cancelling.
  EXPECT_EQ(loads, 2);
  // Nothing was stored yet: the file is missing and the load kept the values, so the
  // record still holds them; a stored file is what Cancel goes back to.
  windows->openPrefsWindow();
  windows->window()->hideCheck(1)->setChecked(true);
  // Use mode: the file appears in ENV: only, and the refresh timer is armed once.
  windows->window()->storeSettings(false);
  test::runPostedEvents();
  EXPECT_EQ(arms, 1);
  EXPECT_TRUE(std::filesystem::exists(envPullvex() / "Main.cfg"));
  EXPECT_FALSE(std::filesystem::exists(envarcPullvex() / "Main.cfg"));

  windows->openPrefsWindow();
  // Both changes act on the live settings at once, yet neither is stored, so cancelling must undo
  // them from the file written above.
  windows->window()->hideCheck(1)->setChecked(false);
  windows->window()->toolbarAppearanceChooser()->setCurrentIndex(2);
  EXPECT_EQ(settings.hideGauge, 0);
  windows->window()->closePrefsWindow();
  test::runPostedEvents();
  EXPECT_EQ(settings.hideGauge, 1) << "cancel loads the stored value again";
  EXPECT_EQ(settings.toolbarAppearance, 0);
}

TEST_F(PrefsWindowTest, SaveStoresTheProfileListInBothDrawers) {
  windows->openPrefsWindow();
  PrefsWindow* window = windows->window();
  ProfileNameWindow* add = window->profileGroup()->openAddWindow();
  add->nameField()->setText(QStringLiteral("Fast"));
  // Accepts the name directly in place of a key or button in the small window. The fixture's
  // profile table is checked only after storing.
  window->profileGroup()->nameAccepted(add);
  window->curvePenChooser()->choose(QColor(255, 0, 0));
  // Each colour component is written as eight hex digits, so a full red of 255 becomes ffffffff
  // and the two zeros stay 00000000.
  EXPECT_EQ(settings.speedometerPen, "rffffffff,00000000,00000000");
  window->storeSettings(true);
  test::runPostedEvents();
  EXPECT_TRUE(std::filesystem::exists(envarcPullvex() / "Main.cfg"));
  EXPECT_EQ(profiles.names(), std::vector<std::string>{"Fast"});
  EXPECT_EQ(settings.speedometerPen, "rffffffff,00000000,00000000");
}

}  // namespace
}  // namespace pullvex
