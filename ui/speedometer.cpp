// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/speedometer.h"

#include <algorithm>

#include <QPainter>
#include <QPolygon>

#include "core/program_settings.h"
#include "ui/pen_colors.h"

namespace pullvex {

SpeedOMeter::SpeedOMeter(const std::string& penText, const std::string& backgroundText, QWidget* parent)
    : QFrame(parent), m_penText(penText), m_backgroundText(backgroundText) {
  // A sunken frame, as a slider's trough, around the fixed inner box.
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  resetSamples();
  takePens();
}

QSize SpeedOMeter::sizeHint() const {
  const int frame = 2 * frameWidth();
  return {boxWidth + frame, boxHeight + frame};
}

QSize SpeedOMeter::minimumSizeHint() const { return sizeHint(); }

void SpeedOMeter::resetSamples() { m_samples.fill(static_cast<int8_t>(bottomRow)); }

void SpeedOMeter::takePens() {
  m_curveColor = colorFromPenText(m_penText).value_or(*colorFromPenText(kDefaultSpeedometerPen));
  m_backgroundColor = colorFromPenText(m_backgroundText).value_or(*colorFromPenText(kDefaultSpeedometerBackground));
}

void SpeedOMeter::clear() {
  resetSamples();
  update();
}

void SpeedOMeter::reloadPens() {
  takePens();
  update();
}

template <typename Int> void SpeedOMeter::scaleSamples(std::span<const Int, sampleCount> values) {
  const auto [minIt, maxIt] = std::minmax_element(values.begin(), values.end());
  if (*maxIt == *minIt) {
    resetSamples();
  } else {
    // The range scales but the minimum is not subtracted: a series that never
    // falls to zero is drawn higher, and anything at 19 or more sits on the top line.
    // The range is taken in 64 bits so that a wide series cannot wrap around.
    const int64_t range = static_cast<int64_t>(*maxIt) - static_cast<int64_t>(*minIt);
    const double scale = 20.0 / static_cast<double>(range);
    for (int i = 0; i < sampleCount; ++i) {
      const double scaled = static_cast<double>(values[i]) * scale;
      int u = scaled >= 2147483647.0 ? bottomRow : scaled <= -2147483648.0 ? 0 : static_cast<int>(scaled);
      u = std::clamp(u, 0, bottomRow);
      m_samples[i] = static_cast<int8_t>(bottomRow - u);
    }
  }
  update();
}

void SpeedOMeter::setSamples(std::span<const int32_t, sampleCount> values) { scaleSamples<int32_t>(values); }

void SpeedOMeter::setSamples(std::span<const int64_t, sampleCount> values) { scaleSamples<int64_t>(values); }

void SpeedOMeter::showEvent(QShowEvent* event) {
  // Shown again (window reopened, speed part unhidden): start flat with fresh pens.
  resetSamples();
  takePens();
  QFrame::showEvent(event);
}

void SpeedOMeter::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  const QRect inner = contentsRect();
  const int x0 = inner.x() + std::max(0, (inner.width() - boxWidth) / 2);
  const int y0 = inner.y() + std::max(0, (inner.height() - boxHeight) / 2);
  QPainter painter(this);
  painter.fillRect(x0, y0, boxWidth, boxHeight, m_backgroundColor);
  painter.setPen(QPen(m_curveColor, 1));
  for (int i = 0; i + 1 < sampleCount; ++i) {
    painter.drawLine(x0 + 2 * i, y0 + m_samples[i], x0 + 2 * i + 2, y0 + m_samples[i + 1]);
  }
}

}  // namespace pullvex
