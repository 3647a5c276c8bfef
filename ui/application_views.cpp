// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/application_views.h"

#include "core/setting_change.h"
#include "ui/error_windows.h"
#include "ui/prefs_window.h"
#include "ui/profile_editor.h"
#include "ui/segment_warning.h"
#include "ui/url_dialog.h"

namespace pullvex {

// Builds the main window and the owners of the secondary windows, then connects them through
// callbacks. The URL dialogs and the preferences share one callback that opens a profile editor,
// and both reach stored settings through the caller's services. Main window commands pass through
// setCommands, which supplies defaults for adding a download and opening preferences. The list and
// settings are held by reference, so they must outlive these windows.
ApplicationViews::ApplicationViews(DownloadList& list, const MessageTable& messages, ProgramSettings& settings,
                                   ProfileNameTable& profileNames, const QString& progDir,
                                   ApplicationServices services) {
  m_errors = std::make_unique<ErrorWindows>(messages);
  m_mainWindow = std::make_unique<MainWindow>(list, messages, settings, progDir);
  QWidget* main = m_mainWindow.get();
  m_errors->setParentWindow(main);
  m_editors = std::make_unique<ProfileEditors>(messages, *m_errors, main);
  // Looks up m_editors when called, so it works only while the editors exist.
  const auto openEditor = [this](const std::string& name) { m_editors->openProfileEditor(name); };

  UrlDialogServices dialogServices;
  dialogServices.loadStoredSettings = services.loadStoredSettings;
  dialogServices.addDownload = services.addDownload;
  dialogServices.openProfileEditor = openEditor;
  m_urlDialogs = std::make_unique<UrlDialogs>(messages, profileNames, *m_errors, std::move(dialogServices), main);

  PrefsServices prefsServices;
  prefsServices.loadStoredSettings = services.loadStoredSettings;
  prefsServices.storeSettings = services.storeSettings;
  prefsServices.armRefreshTimer = services.armRefreshTimer;
  prefsServices.openProfileEditor = openEditor;
  prefsServices.integerChanged = [&list, &settings](SettingCode code, std::int32_t value) {
    changeSetting(settings, list, code, SettingValue{value});
  };
  m_prefs = std::make_unique<PrefsWindows>(messages, settings, profileNames, *m_errors, std::move(prefsServices), main);

  m_segmentWarning = std::make_unique<SegmentWarningDialog>(messages, main);
  // With an empty set, both defaults are installed, so these commands work before a caller
  // supplies its own.
  setCommands({});
}

ApplicationViews::~ApplicationViews() {
  // Secondary windows first, the main window (their parent) after them.
  m_prefs.reset();
  m_urlDialogs.reset();
  m_editors.reset();
  m_segmentWarning.reset();
  m_mainWindow.reset();
  // Goes last because the editors, URL dialogs and preferences were given a reference to it.
  m_errors.reset();
}

// A supplied add or openPrefs is kept; other empty commands are passed on empty.
void ApplicationViews::setCommands(MainWindowCommands commands) {
  if (!commands.add) commands.add = [this] { m_urlDialogs->openUrlDialog(DialogFill{}); };
  if (!commands.openPrefs) commands.openPrefs = [this] { m_prefs->openPrefsWindow(); };
  m_mainWindow->setCommands(std::move(commands));
}

}  // namespace pullvex
