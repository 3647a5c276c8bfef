// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/dbus_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>

#include "app/qt_front_end.h"
#include "automation/row_listing.h"
#include "engine/worker_launcher.h"

namespace pullvex {

namespace {

// Turns calls from the session bus into calls on Program and QtFrontEnd, and changes of the
// download list into a signal. The extension at the end owns the service: startWatching builds and
// registers it, stopWatching destroys it. In the other direction the service observes the list,
// and m_states holds the state last signalled for a row, so that progress within one state stays
// quiet. Rows cross the bus as DBusRow, whose stream operators fix the wire layout.
QString toQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A key that is absent gives an empty string, so callers may leave out any option.
std::string option(const QVariantMap& options, const char* key) {
  return options.value(QString::fromLatin1(key)).toString().toStdString();
}

DBusRow dbusRowOf(const RowSummary& s) {
  return DBusRow{s.id,    toQString(s.url), toQString(s.file), toQString(s.state),
                 s.bytes, s.size,           s.speed,           toQString(s.reason)};
}

}  // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const DBusRow& row) {
  argument.beginStructure();
  // The field order is the wire layout, a(tsssxxxs) for a list; the reading operator below must
  // keep the same order.
  argument << row.id << row.url << row.file << row.state << row.bytes << row.size << row.speed << row.reason;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusRow& row) {
  argument.beginStructure();
  argument >> row.id >> row.url >> row.file >> row.state >> row.bytes >> row.size >> row.speed >> row.reason;
  argument.endStructure();
  return argument;
}

DBusService::DBusService(Program& program, QtFrontEnd& frontEnd) : m_program(program), m_frontEnd(frontEnd) {
  // Both the row and the list of rows need registering before List can be answered: QtDBus
  // marshals only custom types it has been told of.
  qDBusRegisterMetaType<DBusRow>();
  qDBusRegisterMetaType<QList<DBusRow>>();
  m_program.list().addObserver(this);
}

DBusService::~DBusService() {
  m_program.list().removeObserver(this);
  // Without a completed registration there is nothing of ours to take off the bus; the name may
  // belong to another process.
  if (!m_registered) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterObject(QString::fromLatin1(kDBusPath));
  bus.unregisterService(QString::fromLatin1(kDBusService));
}

bool DBusService::registerOnSessionBus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  if (!bus.registerObject(QString::fromLatin1(kDBusPath), this,
                          QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals))
    return false;
  if (!bus.registerService(QString::fromLatin1(kDBusService))) {
    // Undoes the first half, so that a failed registration leaves no object behind and
    // m_registered stays false.
    bus.unregisterObject(QString::fromLatin1(kDBusPath));
    return false;
  }
  m_registered = true;
  return true;
}

void DBusService::AddUrl(const QString& url, const QVariantMap& options) {
  Engine* engine = m_program.engine();
  if (!engine) return;
  DialogFill fill;
  fill.url = url.toStdString();
  fill.profileName = option(options, "config");
  fill.saveDir = option(options, "savedir");
  fill.referer = option(options, "referer");
  fill.checksum = option(options, "checksum");
  engine->urlDialog.openUrlDialog(fill);
}

quint64 DBusService::Download(const QString& url, const QVariantMap& options) {
  WorkerLauncher* launcher = m_program.launcher();
  DownloadRequest request;
  request.startNow = 1;
  request.url = url.toStdString();
  request.profileName = option(options, "config");
  request.saveDir = option(options, "savedir");
  request.referer = option(options, "referer");
  request.checksum = option(options, "checksum");
  request.fileName = option(options, "name");
  // Taken before the add: with 3 top-level rows, the new download is then looked up at index 3.
  const int before = m_program.list().childCount(noRow);
  if (!launcher || launcher->addDownload(request) != AddResult::added) {
    // The error reply goes out in place of the return value, so the caller sees an error and not
    // row id 0.
    sendErrorReply(QStringLiteral("org.pullvex.Pullvex1.Error.Refused"), QStringLiteral("the download was refused"));
    return 0;
  }
  m_program.saveListNow();
  return m_program.list().childAt(noRow, before);
}

void DBusService::StartQueue() { m_program.startQueue(); }

void DBusService::StopQueue() { m_program.stopQueue(); }

void DBusService::Raise() { m_frontEnd.raiseMainWindow({}); }

QList<DBusRow> DBusService::List() {
  QList<DBusRow> rows;
  for (const RowSummary& summary : listRows(m_program.list(), m_program.messages())) rows.push_back(dbusRowOf(summary));
  return rows;
}

void DBusService::rowChanged(RowId row) {
  // Only top-level rows are signalled; changes of child rows stop here.
  if (m_program.list().parentOf(row) != noRow) return;
  const DownloadEntry* entry = m_program.list().entry(row);
  if (!entry) return;
  const QString state = toQString(summaryOf(row, *entry, m_program.messages()).state);
  // A row seen for the first time is inserted and signalled. Later calls signal only when the text
  // differs, so a row that merely gains bytes sends nothing.
  auto [known, added] = m_states.try_emplace(row, state);
  if (!added && known->second == state) return;
  known->second = state;
  emit RowChanged(row, state);
}

// Forgets the row, so that an id used again would start with a fresh signal.
void DBusService::rowAboutToBeRemoved(RowId row) { m_states.erase(row); }

namespace {

class DBusExtension final : public ProgramExtension {
 public:
  explicit DBusExtension(QtFrontEnd& frontEnd) : m_frontEnd(frontEnd) {}
  void startWatching(Program& program) override {
    m_service = std::make_unique<DBusService>(program, m_frontEnd);
    // Without a session bus, or with the name taken, the program runs on without it.
    if (!m_service->registerOnSessionBus()) m_service.reset();
  }
  // Runs while Program still has its list, which the service's destructor needs to remove itself
  // as observer.
  void stopWatching(Program&) override { m_service.reset(); }

 private:
  QtFrontEnd& m_frontEnd;
  std::unique_ptr<DBusService> m_service;
};

}  // namespace

std::unique_ptr<ProgramExtension> makeDBusExtension(QtFrontEnd& frontEnd) {
  return std::make_unique<DBusExtension>(frontEnd);
}

}  // namespace pullvex
