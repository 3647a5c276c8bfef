// SPDX-License-Identifier: GPL-3.0-or-later
// The progress gauge: a horizontal bar that shows a free text (the downloaded bytes)
// instead of a percentage, and a scale of ticks below it.
#pragma once

#include <QProgressBar>
#include <QWidget>

namespace pullvex {

class GaugeBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit GaugeBar(const QString& text, QWidget* parent = nullptr);
  QString text() const override { return m_text; }
  void setGaugeText(const QString& text);

 private:
  QString m_text;
};

class GaugeScale : public QWidget {
  Q_OBJECT
 public:
  explicit GaugeScale(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace pullvex
