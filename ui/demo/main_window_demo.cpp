// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with a few downloads in their four states (one of them segmented,
// opened and selected), for screenshots: pullvex-window-demo [--quit-after MS]
// [--size WxH]. Nothing is downloaded.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "core/download_list.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "ui/main_window.h"

namespace {

using namespace pullvex;

// Builds a list of fixed sample rows, shows it in a real MainWindow and fills the lower panel with
// matching values. main creates the window first, so the rows that fillList adds reach it through
// the list's observer calls, as they would in the program. fillPanel runs from a zero timer once
// the event loop has started. It writes to the panel directly, without going through a row.
// DemoRow carries the texts of one row, and addRow turns it into a list entry.
struct DemoRow {
  const char* url;
  int32_t state;
  const char* type;
  const char* done;
  const char* size;
  const char* speed;
  const char* time;
  const char* info;
};

// Copies the row into a template entry and lets the list insert it. With the default parent noRow
// it becomes a top row, and with the handle of another row it becomes a segment below that one.
// The returned handle is what fillList uses to attach segments, set a fail reason and choose the
// active row.
RowId addRow(DownloadList& list, const MessageTable& messages, const DemoRow& row, int32_t segmented = 0,
             RowId parent = noRow) {
  DownloadEntry templ;
  templ.urlText = row.url;
  templ.nodeName = row.url;
  templ.state = row.state;
  templ.typeText = row.type;
  templ.doneText = row.done;
  templ.sizeText = row.size;
  templ.speedText = row.speed;
  templ.timeText = row.time;
  templ.infoText = row.info;
  templ.segmented = segmented;
  templ.running = row.state == stateWorking ? 1 : 0;
  return list.insertFromTemplate(templ, messages, parent);
}

void fillList(DownloadList& list, const MessageTable& messages) {
  addRow(list, messages,
         {"http://ftp.debian.org/debian/dists/bookworm/Release", stateDone, "text/plain", "151,234", "151,234", "",
          "Finished at 23:10:01", "Download successful"});
  const RowId iso =
    addRow(list, messages,
           {"http://mirror.example.net/iso/debian-12.4.0-amd64-netinst.iso", stateWorking, "application/octet-stream",
            "312,475,648", "658,505,728", "4.21 M/s", "1min 22sec", "Downloading..."},
           1);
  const char* segmentDone[] = {"98,123,456", "87,654,321", "71,234,567", "55,463,304"};
  const char* segmentSpeed[] = {"1.21 MB/s", "1.08 MB/s", "1.02 MB/s", "920.40 KB/s"};
  // The segments add up to their parent row: four sizes of 164,626,432 make 658,505,728, and the
  // four done values make 312,475,648. Change them together, along with the gauge's 47 percent in
  // fillPanel.
  for (int i = 0; i < 4; ++i) {
    addRow(list, messages,
           {"http://mirror.example.net/iso/debian-12.4.0-amd64-netinst.iso", stateWorking, "application/octet-stream",
            segmentDone[i], "164,626,432", segmentSpeed[i], "", "Downloading..."},
           0, iso);
  }
  const RowId failed = addRow(
    list, messages,
    {"ftp://ftp.example.org/pub/releases/missing-2.1.tar.gz", stateFailed, "", "0", "", "", "", "Download failed"});
  list.entry(failed)->failReason = "No such file \"missing-2.1.tar.gz\"";
  addRow(list, messages,
         {"http://downloads.example.com/files/photos-2024.zip", stateWaiting, "", "", "", "", "", "waiting..."});
  list.setActiveRow(iso);
}

void fillPanel(MainWindow& window) {
  window.setLogLines(
    {"Download process started!", "Pullvex calls Wget demon...", "Connecting to mirror.example.net:80... connected.",
     "HTTP request sent, awaiting response... 200 OK", "Length: 658,505,728 [application/octet-stream]",
     "Segmented download: 4 segments started", "Saving to: debian-12.4.0-amd64-netinst.iso"});
  window.setFileName("debian-12.4.0-amd64-netinst.iso");
  window.setGaugeValue(47);
  window.setGaugeText("312,475,648 bytes");
  window.setSpeedText("4.21 MB/s");
  std::array<std::int64_t, 64> history{};
  for (int i = 0; i < 64; ++i) {
    // The ramp meets the plateau without a step, since 12 * 350000 is 4200000. The modulo terms
    // add a repeatable jitter, so every run draws the same graph: sample 13 is 4200000 + 9 * 90000
    // = 5010000.
    const int64_t ramp = i < 12 ? i * 350000 : 4200000;
    history[static_cast<std::size_t>(i)] = ramp + ((i * 7919) % 11) * 90000 - (i % 5 == 0 ? 600000 : 0);
  }
  window.setSpeedometerSeries(history);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pullvex"));
  int quitAfter = 0;
  QSize size(900, 620);  // the window's own default size
  const QStringList arguments = QApplication::arguments();
  // Stops one short of the end because a flag reads the argument after it. A flag given last,
  // without a value, is ignored.
  for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == QStringLiteral("--quit-after")) quitAfter = arguments[i + 1].toInt();
    if (arguments[i] == QStringLiteral("--size")) {
      const QStringList parts = arguments[i + 1].split(QLatin1Char('x'));
      if (parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());
    }
  }
  MessageTable messages;
  ProgramSettings settings;
  // List, messages and settings are declared before the window, so they are destroyed after it.
  // The window's model still unregisters from the list while it goes.
  DownloadList list;
  MainWindow window(list, messages, settings, QApplication::applicationDirPath());
  window.applySettings(settings);
  window.setGeometry(0, 0, size.width(), size.height());
  fillList(list, messages);
  window.show();
  // After the first show: a speed-o-meter that is shown starts flat.
  QTimer::singleShot(0, &window, [&window] { fillPanel(window); });
  if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
  return QApplication::exec();
}
