// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/loop_stall_probe.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "platform/step_trace.h"

namespace pullvex {
namespace {

// A tick may come a little late on a busy machine without the loop being held.
constexpr std::chrono::microseconds kReportedGap{3000};

}  // namespace

LoopStallProbe::LoopStallProbe(QWidget* mainWindow)
    : m_timer(std::make_unique<QTimer>()), m_mainWindow(mainWindow), m_lastTick(std::chrono::steady_clock::now()) {
  // Qt's default coarse timer may shift its ticks to save wake-ups, which would blur the gaps
  // being measured.
  m_timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(m_timer.get(), &QTimer::timeout, this, [this] { tick(); });
  m_timer->start(1);
  if (m_mainWindow) m_mainWindow->installEventFilter(this);
  traceStep("loop");
}

LoopStallProbe::~LoopStallProbe() {
  if (m_mainWindow) m_mainWindow->removeEventFilter(this);
}

bool LoopStallProbe::eventFilter(QObject* watched, QEvent* event) {
  // Only the first paint is traced; m_painted shuts out the later ones.
  if (!m_painted && watched == m_mainWindow && event->type() == QEvent::Paint) {
    m_painted = true;
    traceStep("painted");
  }
  // The filter only looks on: returning true would keep the event from the window.
  return false;
}

void LoopStallProbe::tick() {
  const auto now = std::chrono::steady_clock::now();
  const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(now - m_lastTick);
  m_lastTick = now;
  // Ticks 4.5 ms apart give 4500 and are written; a gap of 1200 is below 3000 and is not.
  if (gap >= kReportedGap) traceStep("stall", gap.count());
}

}  // namespace pullvex
