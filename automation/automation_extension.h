// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard monitor, the scripting port, the update check and the file notes,
// joined to the program's frame at their places in the start-up and the shutdown.
//
//   TextClipboardSource clipboard(readClipboardText);   // the toolkit's clipboard
//   AutomationExtension automation(&clipboard);
//   program.addExtension(&automation);                   // before startUp
//
// On a clipboard change the toolkit side calls program.checkClipboard() (as SIGUSR1
// does).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/download_list.h"
#include "engine/download_state.h"
#include "engine/engine_views.h"
#include "automation/clipboard_monitor.h"
#include "app/program.h"
#include "automation/script_downloads.h"
#include "automation/script_port.h"

namespace pullvex {

// What the automation half adds to the end of a download: the file note (kind 903)
// and the success step of the update row.
class AutomationCompletion final : public CompletionHooks {
 public:
  AutomationCompletion(Engine& engine, std::filesystem::path updateDir);
  void setFileNote(const std::string& savedFile, const std::string& url) override;
  void finishUpdateCheck(Engine& engine, const DownloadEntry& entry) override;

 private:
  Engine& m_engine;
  std::filesystem::path m_updateDir;
};

// Removes a download's browser cookie file once the download has succeeded (none of its
// workers runs any more) or its row leaves the list; a failed one keeps it for a
// restart.
class CookieFileKeeper final : public DownloadListObserver {
 public:
  explicit CookieFileKeeper(DownloadList& list);
  ~CookieFileKeeper() override;
  CookieFileKeeper(const CookieFileKeeper&) = delete;
  CookieFileKeeper& operator=(const CookieFileKeeper&) = delete;
  void rowAboutToBeRemoved(RowId row) override;
  void rowChanged(RowId row) override;
  void allRowsChanged() override;

 private:
  void removeWhenDone(RowId row);

  DownloadList& m_list;
};

// ADDURL's dialogs: one open at a time, the others waiting their turn.
class OneAtATimeDialogs final : public UrlDialogOpener {
 public:
  explicit OneAtATimeDialogs(UrlDialogOpener& dialogs) : m_dialogs(dialogs) {}
  void openUrlDialog(const DialogFill& fill) override {
    DialogFill waiting = fill;
    waiting.oneAtATime = true;
    m_dialogs.openUrlDialog(waiting);
  }

 private:
  UrlDialogOpener& m_dialogs;
};

class AutomationExtension final : public ProgramExtension {
 public:
  // clipboard may be null: no clipboard monitor.
  explicit AutomationExtension(ClipboardSource* clipboard);
  ~AutomationExtension() override;

  void startWatching(Program& program) override;
  void afterSettingsLoaded(Program& program) override;
  void checkClipboard(Program& program) override;
  void stopWatching(Program& program) override;

  [[nodiscard]] ScriptPort* scriptPort() { return m_scriptPort.get(); }
  [[nodiscard]] const std::filesystem::path& updateDir() const { return m_updateDir; }

 private:
  ClipboardSource* m_clipboard;
  Engine* m_engine = nullptr;
  std::filesystem::path m_updateDir;
  std::unique_ptr<AutomationCompletion> m_completion;
  std::unique_ptr<ClipboardMonitor> m_monitor;
  std::unique_ptr<CookieFileKeeper> m_cookieKeeper;
  std::unique_ptr<ProgramDownloads> m_downloads;
  std::unique_ptr<OneAtATimeDialogs> m_scriptDialogs;
  std::unique_ptr<ScriptPort> m_scriptPort;
};

}  // namespace pullvex
