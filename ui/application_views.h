// SPDX-License-Identifier: GPL-3.0-or-later
// Every window of the program in one object, wired to each other: the main window,
// the error windows, the Add/Edit URL dialogs, the preferences, the profile editors
// and the segment warning. The views it hands out implement the engine's interfaces.
//
//   ApplicationViews views(list, messages, settings, profileNames, progDir, services);
//   Engine engine{list, messages, settings, profileNames, views.mainWindow(),
//                 views.segmentWarning(), views.urlDialogs(), views.errors(), clock};
//   views.setCommands({...});  // the queue's commands, quit, selection, file drops
//   views.mainWindow().applySettings(settings);
//   views.mainWindow().show();
//
// All references must outlive the object. "Add" and "Preferences" are wired here
// (to openUrlDialog with an empty fill and to openPrefsWindow) unless setCommands
// gives them; the Edit buttons of the dialog and of the profile list open editors.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "engine/worker_launcher.h"
#include "ui/main_window.h"

namespace pullvex {

class ErrorWindows;
class MessageTable;
class PrefsWindows;
class ProfileEditors;
class ProfileNameTable;
class SegmentWarningDialog;
class UrlDialogs;
struct ProgramSettings;

struct ApplicationServices {
  // Loads ENV:Pullvex/Main.cfg into settings and profile names and applies it (also
  // to the main window, e.g. through MainWindow::applySettings).
  std::function<void()> loadStoredSettings;
  // The preferences' "Use" (save false) and "Save" (save true) with their profile list.
  std::function<void(bool save, const std::vector<std::string>& profileList)> storeSettings;
  std::function<void()> armRefreshTimer;
  // "Download" / "Add to list" of the Add/Edit URL dialog.
  std::function<AddResult(const DownloadRequest& request)> addDownload;
};

class ApplicationViews {
 public:
  ApplicationViews(DownloadList& list, const MessageTable& messages, ProgramSettings& settings,
                   ProfileNameTable& profileNames, const QString& progDir, ApplicationServices services);
  ~ApplicationViews();
  ApplicationViews(const ApplicationViews&) = delete;
  ApplicationViews& operator=(const ApplicationViews&) = delete;

  void setCommands(MainWindowCommands commands);

  [[nodiscard]] MainWindow& mainWindow() { return *m_mainWindow; }
  [[nodiscard]] ErrorWindows& errors() { return *m_errors; }
  [[nodiscard]] UrlDialogs& urlDialogs() { return *m_urlDialogs; }
  [[nodiscard]] PrefsWindows& prefs() { return *m_prefs; }
  [[nodiscard]] ProfileEditors& profileEditors() { return *m_editors; }
  [[nodiscard]] SegmentWarningDialog& segmentWarning() { return *m_segmentWarning; }

 private:
  std::unique_ptr<ErrorWindows> m_errors;
  std::unique_ptr<MainWindow> m_mainWindow;
  std::unique_ptr<ProfileEditors> m_editors;
  std::unique_ptr<UrlDialogs> m_urlDialogs;
  std::unique_ptr<PrefsWindows> m_prefs;
  std::unique_ptr<SegmentWarningDialog> m_segmentWarning;
};

}  // namespace pullvex
