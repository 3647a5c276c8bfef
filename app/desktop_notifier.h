// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications through the freedesktop notification service on the session
// bus (org.freedesktop.Notifications), with an action that shows the file in its
// folder (org.freedesktop.FileManager1, else the folder opened as a URL). Every call
// is asynchronous: a slow or missing service never holds up the event loop.
#pragma once

#include <map>
#include <string>

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "automation/download_end_watch.h"

namespace pullvex {

class DesktopNotifier final : public QObject {
  Q_OBJECT

 public:
  // actionLabel: the text of the button ("Open folder").
  DesktopNotifier(QDBusConnection bus, QString actionLabel, QObject* parent = nullptr);

  void notify(const DownloadNotice& notice);

 private slots:
  void onActionInvoked(uint id, const QString& actionKey);
  void onClosed(uint id, uint reason);

 private:
  void showInFolder(const DownloadNotice& notice);

  QDBusConnection m_bus;
  QString m_actionLabel;
  std::map<uint, DownloadNotice> m_shown;  // by the service's notification id
  // An action can arrive before the answer that tells its notification's id; kept
  // while an answer is outstanding.
  int m_pendingAnswers = 0;
  std::map<uint, QString> m_earlyActions;
};

}  // namespace pullvex
