// SPDX-License-Identifier: GPL-3.0-or-later
// For the benches, with the step trace on: a 1 ms timer on the GUI thread that writes
// each gap between its ticks longer than a few milliseconds as a "stall" step (the
// event loop was held that long), and the main window's first paint as "painted".
#pragma once

#include <chrono>
#include <memory>

#include <QObject>

class QTimer;
class QWidget;

namespace pullvex {

class LoopStallProbe final : public QObject {
 public:
  explicit LoopStallProbe(QWidget* mainWindow);
  ~LoopStallProbe() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void tick();

  std::unique_ptr<QTimer> m_timer;
  QWidget* m_mainWindow;
  std::chrono::steady_clock::time_point m_lastTick;
  bool m_painted = false;
};

}  // namespace pullvex
