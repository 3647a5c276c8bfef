// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/seconds_slider.h"

#include <algorithm>
#include <cstdio>

#include <QFontMetrics>
#include <QHBoxLayout>

namespace pullvex {

// Pairs a slider with a label that follows it: each change passes through showValue, which formats
// the tenths here (5 gives "0.5 s"), and is then signalled on.
QString secondsSliderText(int value, const QString& realTimeText) {
  if (value == 0) return realTimeText;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", value / 10.0);
  return QString::fromLatin1(text);
}

SecondsSlider::SecondsSlider(int minimum, int maximum, const QString& realTimeText, QWidget* parent)
    : QWidget(parent), m_realTimeText(realTimeText), m_slider(new QSlider(Qt::Horizontal, this)),
      m_label(new QLabel(this)) {
  m_slider->setRange(minimum, maximum);
  m_slider->setPageStep(5);
  m_slider->setTickPosition(QSlider::TicksBelow);
  m_slider->setTickInterval(5);
  const QFontMetrics metrics(m_label->font());
  // Reserving room for the wider text keeps the slider's length steady while the label changes.
  m_label->setMinimumWidth(
    std::max(metrics.horizontalAdvance(realTimeText), metrics.horizontalAdvance(QStringLiteral("20.0 s"))) + 8);
  m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_slider, 1);
  layout->addWidget(m_label);
  connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
    showValue(value);
    emit valueChanged(value);
  });
  // The range was set before the connection, so a minimum of 5 has already moved the value from 0
  // unheard; this call sets the first text.
  showValue(m_slider->value());
}

void SecondsSlider::showValue(int value) { m_label->setText(secondsSliderText(value, m_realTimeText)); }

}  // namespace pullvex
