// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/machine_suspend.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace pullvex {

// Sends the suspend request and returns at once; the answer is handled later by the event loop,
// which must therefore be running. The watcher has no parent and deletes itself after the answer,
// so it needs no owner. An empty failed is allowed and drops the error; whatever a given one
// captures must live until the answer comes.
void suspendMachine(const QDBusConnection& systemBus, std::function<void(const std::string& error)> failed) {
  QDBusMessage call =
    QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Suspend"));
  call << true;  // interactive: polkit may ask for a password
  QDBusConnection bus = systemBus;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [failed = std::move(failed)](QDBusPendingCallWatcher* done) {
                     const QDBusPendingReply<> reply = *done;
                     if (reply.isError() && failed) failed(reply.error().message().toStdString());
                     done->deleteLater();
                   });
}

}  // namespace pullvex
