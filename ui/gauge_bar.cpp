// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gauge_bar.h"

#include <QPainter>

namespace pullvex {

// Shows download progress as a bar carrying caller-supplied text, with a separately painted ruler
// of ticks. GaugeBar keeps its own string and returns it from text(), which QProgressBar paints,
// so the text and the 0 to 100 value change independently. GaugeScale has no state and redraws
// from its size, font and palette.
GaugeBar::GaugeBar(const QString& text, QWidget* parent) : QProgressBar(parent), m_text(text) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(true);
  setAlignment(Qt::AlignCenter);
}

void GaugeBar::setGaugeText(const QString& text) {
  // Repeated updates with the same text cost no repaint.
  if (text == m_text) return;
  m_text = text;
  update();
}

GaugeScale::GaugeScale(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }

QSize GaugeScale::sizeHint() const { return {100, fontMetrics().height() + 8}; }
QSize GaugeScale::minimumSizeHint() const { return {40, fontMetrics().height() + 8}; }

void GaugeScale::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  const int left = 1;
  const int width = std::max(1, this->width() - 3);
  for (int tick = 0; tick <= 20; ++tick) {
    const int x = left + width * tick / 20;
    // Ticks 0, 10 and 20 are 6 pixels long, 5 and 15 are 4, the rest 2.
    const int length = tick % 10 == 0 ? 6 : tick % 5 == 0 ? 4 : 2;
    painter.drawLine(x, 0, x, length);
  }
  QFont small = font();
  small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
  painter.setFont(small);
  const int baseline = height() - 1;
  painter.drawText(QRect(0, 6, width, baseline - 6), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("0%"));
  painter.drawText(QRect(0, 6, this->width(), baseline - 6), Qt::AlignHCenter | Qt::AlignVCenter,
                   QStringLiteral("50%"));
  painter.drawText(QRect(0, 6, this->width() - 1, baseline - 6), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("100%"));
}

}  // namespace pullvex
