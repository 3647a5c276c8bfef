// SPDX-License-Identifier: GPL-3.0-or-later
// The program on the user's session bus, beside the scripting port: service
// org.pullvex.Pullvex, object /org/pullvex/Pullvex, interface org.pullvex.Pullvex1.
//
//   AddUrl(s url, a{sv} options)       the Add/Edit URL dialog, pre-filled
//   Download(s url, a{sv} options) -> t  a download started at once; its row id
//   StartQueue(), StopQueue(), Raise()
//   List() -> a(tsssxxxs)              id, URL without credentials, file, state,
//                                      bytes, size, speed, reason, a row each
//   signal RowChanged(t id, s state)   a row that changed its state
//
// Options: "config" (profile name), "savedir", "referer", "checksum" ("sha256:HEX"),
// "name" (the file's name in the save directory), all strings.
#pragma once

#include <map>
#include <memory>

#include <QDBusArgument>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "app/program.h"
#include "core/download_list.h"

namespace pullvex {

class QtFrontEnd;

struct DBusRow {
  quint64 id = 0;
  QString url;
  QString file;
  QString state;
  qint64 bytes = 0;
  qint64 size = 0;
  qint64 speed = 0;
  QString reason;
};

QDBusArgument& operator<<(QDBusArgument& argument, const DBusRow& row);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusRow& row);

inline constexpr const char* kDBusService = "org.pullvex.Pullvex";
inline constexpr const char* kDBusPath = "/org/pullvex/Pullvex";
inline constexpr const char* kDBusInterface = "org.pullvex.Pullvex1";

class DBusService final : public QObject, protected QDBusContext, public DownloadListObserver {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.pullvex.Pullvex1")
 public:
  DBusService(Program& program, QtFrontEnd& frontEnd);
  ~DBusService() override;
  // Registers the object and takes the name; false when the bus or the name is not had.
  bool registerOnSessionBus();

  void rowChanged(RowId row) override;
  void rowAboutToBeRemoved(RowId row) override;

 public slots:
  Q_SCRIPTABLE void AddUrl(const QString& url, const QVariantMap& options);
  Q_SCRIPTABLE quint64 Download(const QString& url, const QVariantMap& options);
  Q_SCRIPTABLE void StartQueue();
  Q_SCRIPTABLE void StopQueue();
  Q_SCRIPTABLE void Raise();
  Q_SCRIPTABLE QList<pullvex::DBusRow> List();

 signals:
  Q_SCRIPTABLE void RowChanged(quint64 id, const QString& state);

 private:
  Program& m_program;
  QtFrontEnd& m_frontEnd;
  std::map<RowId, QString> m_states;  // as last signalled
  bool m_registered = false;
};

// The service as a part of the program: on the bus from start-up to shutdown.
[[nodiscard]] std::unique_ptr<ProgramExtension> makeDBusExtension(QtFrontEnd& frontEnd);

}  // namespace pullvex

Q_DECLARE_METATYPE(pullvex::DBusRow)
