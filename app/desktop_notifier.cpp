// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace pullvex {
namespace {

// Shows a notification for a finished download and opens its folder when the user acts on it.
// notify sends the call and, once the answer brings the notification's id, files the notice in
// m_shown. onActionInvoked looks the id up there and passes the notice to showInFolder; onClosed
// drops it. Because a signal can overtake the answer, m_pendingAnswers and m_earlyActions hold
// such actions until the id is known.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kOpenFolderAction = QStringLiteral("open-folder");
// Notifications stay until the desktop's own time-out.
constexpr int kServerTimeout = -1;

QString fromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QUrl fileUrl(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

}  // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QString actionLabel, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_actionLabel(std::move(actionLabel)) {
  // These signals also arrive for notifications of other programs, which is why the slots go by
  // the id.
  m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
  m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void DesktopNotifier::notify(const DownloadNotice& notice) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  const bool hasFolder = !notice.folder.empty();
  QStringList actions;
  // The list alternates key and label. "default" is a click on the notification itself,
  // "open-folder" the button; both lead to the same place. Without a folder there is nothing to
  // open, so no action is offered.
  if (hasFolder) actions << QStringLiteral("default") << m_actionLabel << kOpenFolderAction << m_actionLabel;
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.pullvex.Pullvex"));
  hints.insert(QStringLiteral("category"),
               notice.succeeded ? QStringLiteral("transfer.complete") : QStringLiteral("transfer.error"));
  // QtDBus takes the signature from the C++ types, so order and types must match Notify; uint(0)
  // asks for a new notification instead of replacing one. The body may be read as markup, hence
  // the escaping.
  call << QStringLiteral("Pullvex") << uint(0) << QStringLiteral("pullvex") << fromUtf8(notice.summary)
       << fromUtf8(notice.body).toHtmlEscaped() << actions << hints << kServerTimeout;
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
  ++m_pendingAnswers;
  // The notice is captured by value, as the caller's object may be gone when the answer comes.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, notice](QDBusPendingCallWatcher* done) {
    const QDBusPendingReply<uint> reply = *done;
    done->deleteLater();
    --m_pendingAnswers;
    if (reply.isValid()) {
      m_shown[reply.value()] = notice;
      // If the action for id 7 came first, it waits in m_earlyActions; the answer 7 files the
      // notice and then replays the action.
      if (const auto early = m_earlyActions.find(reply.value()); early != m_earlyActions.end()) {
        const QString actionKey = early->second;
        m_earlyActions.erase(early);
        onActionInvoked(reply.value(), actionKey);
      }
    }
    // With no answer outstanding, whatever is left belongs to other programs.
    if (m_pendingAnswers == 0) m_earlyActions.clear();
  });
}

void DesktopNotifier::onActionInvoked(uint id, const QString& actionKey) {
  // Bounds what other programs' actions can pile up while an answer is awaited.
  constexpr std::size_t kMaxEarlyActions = 16;
  const auto found = m_shown.find(id);
  if (found == m_shown.end()) {
    // Ours whose answer is still on its way, or another program's.
    if (m_pendingAnswers > 0 && m_earlyActions.size() < kMaxEarlyActions) m_earlyActions[id] = actionKey;
    return;
  }
  if (actionKey == kOpenFolderAction || actionKey == QStringLiteral("default")) showInFolder(found->second);
}

void DesktopNotifier::onClosed(uint id, uint) { m_shown.erase(id); }

void DesktopNotifier::showInFolder(const DownloadNotice& notice) {
  const bool withFile = !notice.file.empty();
  QDBusMessage call = QDBusMessage::createMethodCall(
    QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
    QStringLiteral("org.freedesktop.FileManager1"),
    withFile ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
  call << QStringList{fileUrl(withFile ? notice.file : notice.folder).toString()} << QString();
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
  const QUrl folder = fileUrl(notice.folder);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [folder](QDBusPendingCallWatcher* done) {
    // The folder is opened even when a single file was to be shown, since a URL cannot select a
    // file in it.
    if (done->isError()) QDesktopServices::openUrl(folder);  // no file manager on the bus
    done->deleteLater();
  });
}

}  // namespace pullvex
