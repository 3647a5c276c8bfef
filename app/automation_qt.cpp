// SPDX-License-Identifier: GPL-3.0-or-later
// The automation pieces in the program: the Qt clipboard feeds the clipboard monitor,
// a file dropped on the main window offers its note; everything else (scripting port,
// update check, file notes) is Qt-free and joins the frame through AutomationExtension.
#include <memory>
#include <optional>
#include <string>

#include <QClipboard>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QObject>

#include "core/message_ids.h"
#include "queue/queue_runner.h"
#include "automation/automation_extension.h"
#include "automation/automation_hooks.h"
#include "app/dbus_service.h"
#include "app/desktop_notifier.h"
#include "app/tray_icon.h"
#include "automation/download_end_watch.h"
#include "automation/file_note_on_complete.h"
#include "app/qt_front_end.h"
#include "ui/main_window.h"

namespace pullvex {
namespace {

std::optional<std::string> systemClipboardText() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return std::nullopt;
  const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
  if (data == nullptr || !data->hasText()) return std::nullopt;
  return clipboard->text(QClipboard::Clipboard).toStdString();
}

class QtAutomationExtension final : public ProgramExtension {
 public:
  explicit QtAutomationExtension(QtFrontEnd& frontEnd) : m_frontEnd(frontEnd) {}

  void startWatching(Program& program) override {
    m_automation.startWatching(program);
    if (MainWindow* window = m_frontEnd.mainWindow()) {
      window->setFileDropHandler([&program](const std::string& path) {
        if (Engine* engine = program.engine()) offerDroppedFile(engine->urlDialog, path);
      });
      window->setUrlDropHandler([&program](const std::string& url) {
        DialogFill fill;
        fill.url = url;
        if (Engine* engine = program.engine()) engine->urlDialog.openUrlDialog(fill);
      });
    }
    // The QApplication exists from start-up step 10 on; a change asks the program
    // to look, as SIGUSR1 does.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
      m_watch = QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [&program] {
        if (!clipboardChangedByPullvex()) program.checkClipboard();
      });
    }
    watchDownloadEnds(program);
  }
  void afterSettingsLoaded(Program& program) override { m_automation.afterSettingsLoaded(program); }
  void checkClipboard(Program& program) override { m_automation.checkClipboard(program); }
  void stopWatching(Program& program) override {
    m_endWatch.reset();
    m_notifier.reset();
    QObject::disconnect(m_watch);
    if (MainWindow* window = m_frontEnd.mainWindow()) {
      window->setFileDropHandler({});
      window->setUrlDropHandler({});
    }
    m_automation.stopWatching(program);
  }

 private:
  // A notification on the session bus at the end of each download, while the
  // preference is on.
  void watchDownloadEnds(Program& program) {
    const std::string& label = program.messages().text(msg::openFolder);
    m_notifier = std::make_unique<DesktopNotifier>(
      QDBusConnection::sessionBus(), QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
    m_endWatch = std::make_unique<DownloadEndWatch>(
      program.list(), program.messages(), [&program] { return program.settings().desktopNotifications != 0; },
      [this](const DownloadNotice& notice) { m_notifier->notify(notice); },
      [&program](RowId row) { return program.queue() != nullptr && program.queue()->retryAhead(row); });
  }

  QtFrontEnd& m_frontEnd;
  TextClipboardSource m_clipboard{systemClipboardText};
  AutomationExtension m_automation{&m_clipboard};
  QMetaObject::Connection m_watch;
  std::unique_ptr<DesktopNotifier> m_notifier;
  std::unique_ptr<DownloadEndWatch> m_endWatch;
};

}  // namespace

std::vector<std::unique_ptr<ProgramExtension>> makeAutomationExtensions(Program& program, QtFrontEnd& frontEnd) {
  (void)program;
  std::vector<std::unique_ptr<ProgramExtension>> extensions;
  extensions.push_back(std::make_unique<QtAutomationExtension>(frontEnd));
  extensions.push_back(makeDBusExtension(frontEnd));
  extensions.push_back(makeTrayExtension(frontEnd));
  return extensions;
}

}  // namespace pullvex
