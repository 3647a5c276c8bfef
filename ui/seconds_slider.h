// SPDX-License-Identifier: GPL-3.0-or-later
// A slider of tenths of a second that shows its value as text: "real time" at 0,
// else the seconds with one decimal ("0.5 s", "2.0 s").
#pragma once

#include <QLabel>
#include <QSlider>
#include <QString>
#include <QWidget>

namespace pullvex {

// The text the slider shows for value (tenths of a second); realTimeText for 0.
[[nodiscard]] QString secondsSliderText(int value, const QString& realTimeText);

class SecondsSlider : public QWidget {
  Q_OBJECT
 public:
  SecondsSlider(int minimum, int maximum, const QString& realTimeText, QWidget* parent = nullptr);

  [[nodiscard]] int value() const { return m_slider->value(); }
  void setValue(int value) { m_slider->setValue(value); }
  [[nodiscard]] QString text() const { return m_label->text(); }
  [[nodiscard]] QSlider* slider() const { return m_slider; }

 signals:
  void valueChanged(int value);

 private:
  void showValue(int value);

  QString m_realTimeText;
  QSlider* m_slider;
  QLabel* m_label;
};

}  // namespace pullvex
