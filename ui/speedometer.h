// SPDX-License-Identifier: GPL-3.0-or-later
// The speed-o-meter: the last 64 per-second byte counts of the selected download as a
// line graph in a fixed 128 x 20 pixel box. It measures nothing itself; the rate
// sampler hands it the series.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <span>

#include <QColor>
#include <QFrame>

namespace pullvex {

class SpeedOMeter : public QFrame {
  Q_OBJECT
 public:
  static constexpr int sampleCount = 64;
  static constexpr int boxWidth = 128;
  static constexpr int boxHeight = 20;
  static constexpr int bottomRow = boxHeight - 1;

  // penText and backgroundText are read each time the pens are taken (at set-up and
  // on reloadPens), so they must outlive the widget; an empty or unreadable text
  // falls back to green on black.
  SpeedOMeter(const std::string& penText, const std::string& backgroundText, QWidget* parent = nullptr);

  // values: 64 counts, oldest first. Scales them into the box and repaints; never allocates.
  void setSamples(std::span<const int32_t, sampleCount> values);
  void setSamples(std::span<const int64_t, sampleCount> values);
  // Back to the flat line along the bottom, as when nothing is selected.
  void clear();
  // Takes both colours again from the current pen texts and repaints the whole widget.
  void reloadPens();

  [[nodiscard]] const std::array<int8_t, sampleCount>& samples() const { return m_samples; }
  [[nodiscard]] QColor curveColor() const { return m_curveColor; }
  [[nodiscard]] QColor backgroundColor() const { return m_backgroundColor; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void takePens();
  void resetSamples();
  template <typename Int> void scaleSamples(std::span<const Int, sampleCount> values);

  const std::string& m_penText;
  const std::string& m_backgroundText;
  std::array<int8_t, sampleCount> m_samples{};
  QColor m_curveColor;
  QColor m_backgroundColor;
};

}  // namespace pullvex
