// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences window ("Pullvex Preferences"): the "General" page with its four
// groups and the "Download" page with the profile list. Every change goes into the
// settings at once; "Use" and "Save" store them, "Cancel" and the close button load
// the stored ones again. One window at a time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "core/program_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QStackedWidget;
class QTabWidget;

namespace pullvex {

class ScheduleGroup;

class ErrorReporter;
class MessageTable;
class PenChooser;
class ProfileListGroup;
class SecondsSlider;

struct PrefsServices {
  // Loads ENV:Pullvex/Main.cfg into the settings and the profile names and applies
  // the display settings to the main window.
  std::function<void()> loadStoredSettings;
  // "Use" (save false) or "Save" (save true) with the window's profile list.
  std::function<void(bool save, const std::vector<std::string>& profileList)> storeSettings;
  // Restarts the list's refresh timer with the current update frequency.
  std::function<void()> armRefreshTimer;
  std::function<void(const std::string& name)> openProfileEditor;
  // A gadget changed (default: the settings file's settingChanged on the record).
  std::function<void(SettingCode code, std::int32_t value)> integerChanged;
  std::function<void(SettingCode code, const std::string& value)> textChanged;
};

class PrefsWindow : public QDialog {
  Q_OBJECT
 public:
  PrefsWindow(const MessageTable& messages, ProgramSettings& settings, const ProfileNameTable& profiles,
              ErrorReporter& errors, const PrefsServices& services, QWidget* parent = nullptr);

  // Sets every gadget from the settings and the profile names (sends nothing).
  void setFromSettings();
  // Connects every gadget to settingChanged; call once, after setFromSettings.
  void connectGadgetsOnce();
  void showPrefsPage(int index);
  void storeSettings(bool save);
  void closePrefsWindow();

  [[nodiscard]] ProfileListGroup* profileGroup() const { return m_profileGroup; }
  [[nodiscard]] QListWidget* pageList() const { return m_pageList; }
  [[nodiscard]] QStackedWidget* pages() const { return m_pages; }
  [[nodiscard]] SecondsSlider* updateFrequencySlider() const { return m_updateFrequency; }
  [[nodiscard]] QCheckBox* clipboardCheck() const { return m_clipboardSupport; }
  [[nodiscard]] QCheckBox* askBeforeQuitCheck() const { return m_askBeforeQuit; }
  [[nodiscard]] QCheckBox* askBeforeDeleteCheck() const { return m_askBeforeDelete; }
  [[nodiscard]] QLineEdit* clipboardPatternField() const { return m_clipboardPattern; }
  [[nodiscard]] QCheckBox* hideCheck(int which) const { return m_hide[which]; }
  [[nodiscard]] QComboBox* toolbarAppearanceChooser() const { return m_toolbarAppearance; }
  [[nodiscard]] PenChooser* curvePenChooser() const { return m_curvePen; }

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  QWidget* buildGeneralPage();
  QWidget* buildClipboardGroup();
  QWidget* buildListGroup();
  QWidget* buildProgramGroup();
  QWidget* buildSpeedometerGroup();
  void connectGadgets();
  void sendInteger(SettingCode code, std::int32_t value);
  void sendText(SettingCode code, const QString& value);
  [[nodiscard]] QString text(int id) const;

  const MessageTable& m_messages;
  ProgramSettings& m_settings;
  const ProfileNameTable& m_profiles;
  ErrorReporter& m_errors;
  const PrefsServices& m_services;
  bool m_closed = false;
  bool m_connected = false;

  QListWidget* m_pageList = nullptr;
  QStackedWidget* m_pages = nullptr;
  QCheckBox* m_clipboardSupport = nullptr;
  QLineEdit* m_clipboardPattern = nullptr;
  QCheckBox* m_removeSuccessful = nullptr;
  QCheckBox* m_runAfterSuccess = nullptr;
  QLineEdit* m_successCommand = nullptr;
  QCheckBox* m_runAfterFailure = nullptr;
  QLineEdit* m_failureCommand = nullptr;
  SecondsSlider* m_updateFrequency = nullptr;
  QCheckBox* m_checkForUpdates = nullptr;
  QCheckBox* m_cutLongStrings = nullptr;
  QCheckBox* m_hide[4] = {};
  QComboBox* m_toolbarAppearance = nullptr;
  QCheckBox* m_toolbarBorderless = nullptr;
  QCheckBox* m_toolbarRaised = nullptr;
  QSpinBox* m_simultaneous = nullptr;
  QCheckBox* m_queueRetries = nullptr;
  QSpinBox* m_queueRetryCount = nullptr;
  QCheckBox* m_startQueueAtStartup = nullptr;
  QCheckBox* m_speedLimitOn = nullptr;
  QSpinBox* m_speedLimit = nullptr;
  QCheckBox* m_closeToTray = nullptr;
  QCheckBox* m_desktopNotifications = nullptr;
  QCheckBox* m_askBeforeQuit = nullptr;
  QCheckBox* m_askBeforeDelete = nullptr;
  PenChooser* m_curvePen = nullptr;
  PenChooser* m_backgroundPen = nullptr;
  ProfileListGroup* m_profileGroup = nullptr;
  ScheduleGroup* m_schedule = nullptr;
};

// Keeps the one preferences window.
class PrefsWindows {
 public:
  PrefsWindows(const MessageTable& messages, ProgramSettings& settings, const ProfileNameTable& profiles,
               ErrorReporter& errors, PrefsServices services, QWidget* parent = nullptr);
  ~PrefsWindows();

  void openPrefsWindow();
  [[nodiscard]] PrefsWindow* window() const { return m_window; }
  // The profile list's chosen row (the stored "NL03" layout): taken when the window
  // opens, kept from it while it is open; -1 for none.
  void setProfileRow(int row) { m_profileRow = row; }
  [[nodiscard]] int profileRow() const;
  void setParentWindow(QWidget* parent) { m_parent = parent; }
  PrefsServices& services() { return m_services; }

 private:
  const MessageTable& m_messages;
  ProgramSettings& m_settings;
  const ProfileNameTable& m_profiles;
  ErrorReporter& m_errors;
  PrefsServices m_services;
  QPointer<QWidget> m_parent;
  QPointer<PrefsWindow> m_window;
  int m_profileRow = -1;
};

}  // namespace pullvex
