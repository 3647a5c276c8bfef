// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' own desktop notification service and file manager on a session bus:
// owns org.freedesktop.Notifications and org.freedesktop.FileManager1, appends one line
// per call to the log file, and with --invoke ACTION answers every notification at once
// with ActionInvoked(id, ACTION), as a click on its button would.
//   notification_service LOGFILE [--invoke ACTION]
#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace {

// Runs as a process of its own and records D-Bus calls in a file that a test can read. One Log is
// shared by reference between both service objects, so their lines stand in the order the calls
// were handled. main registers the objects and names first and logs READY after that, so whoever
// waits for that line can call at once. All calls arrive through the one event loop, so neither
// the log nor the id counter needs a lock.
class Log {
 public:
  explicit Log(const QString& path) : m_file(path) { (void)m_file.open(QIODevice::WriteOnly | QIODevice::Append); }
  // Fields are separated by tabs. The flush after each line lets another process read it while
  // this one keeps running.
  void line(const QStringList& fields) {
    m_file.write((fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
    m_file.flush();
  }

 private:
  QFile m_file;
};

class Notifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  Notifications(Log& log, QString invoke) : m_log(log), m_invoke(std::move(invoke)) {}

 public slots:
  // Exported as a slot, so the parameter types form the D-Bus signature: changing one would make
  // callers miss the method.
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int timeout) {
    (void)replaces;
    (void)timeout;
    // Counts up before use, so the first id is 1; in this protocol 0 means "replaces nothing". A
    // replacing call gets a new id too.
    const uint id = ++m_lastId;
    // Line breaks in the body become "|", so a body of two lines "a" and "b" is logged as a|b and
    // the record stays on one line.
    m_log.line({QStringLiteral("Notify"), app, icon, summary,
                QString(body).replace(QLatin1Char('\n'), QLatin1Char('|')), actions.join(QLatin1Char(',')),
                hints.value(QStringLiteral("desktop-entry")).toString()});
    if (!m_invoke.isEmpty()) {
      // Sent from the event loop, after this slot has returned, so the caller gets the id in its
      // reply before the signal mentions it.
      QTimer::singleShot(0, this, [this, id] {
        QDBusMessage signal =
          QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                     QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << id << m_invoke;
        QDBusConnection::sessionBus().send(signal);
      });
    }
    return id;
  }
  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
  // Accepted without a log line, and no closing signal is sent.
  void CloseNotification(uint id) { (void)id; }

 private:
  Log& m_log;
  QString m_invoke;
  uint m_lastId = 0;
};

class FileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  explicit FileManager(Log& log) : m_log(log) {}

 public slots:
  void ShowItems(const QStringList& uris, const QString& startup) {
    (void)startup;
    m_log.line({QStringLiteral("ShowItems"), uris.join(QLatin1Char(','))});
  }
  void ShowFolders(const QStringList& uris, const QString& startup) {
    (void)startup;
    m_log.line({QStringLiteral("ShowFolders"), uris.join(QLatin1Char(','))});
  }

 private:
  Log& m_log;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2) return 2;
  Log log(args.at(1));
  // The option counts only with an action after it. Otherwise the text stays empty, which turns
  // the answering in Notify off.
  const QString invoke = args.size() >= 4 && args.at(2) == QStringLiteral("--invoke") ? args.at(3) : QString();
  Notifications notifications(log, invoke);
  FileManager fileManager(log);
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Objects come before names: once a name is owned, calls can arrive and must find their object.
  // The chain stops at the first failure.
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                          QDBusConnection::ExportAllSlots) ||
      !bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                          QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications")) ||
      !bus.registerService(QStringLiteral("org.freedesktop.FileManager1"))) {
    std::fprintf(stderr, "notification_service: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  log.line({QStringLiteral("READY")});
  return app.exec();
}

#include "notification_service.moc"
