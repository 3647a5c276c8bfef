// SPDX-License-Identifier: GPL-3.0-or-later
// A button that shows a colour and lets the user choose another one; it hands the
// choice on as a pen text.
#pragma once

#include <string>

#include <QColor>
#include <QPushButton>

namespace pullvex {

class PenChooser : public QPushButton {
  Q_OBJECT
 public:
  PenChooser(const QString& chooserTitle, QWidget* parent = nullptr);

  void setPenText(const std::string& penText);
  [[nodiscard]] const std::string& penText() const { return m_penText; }
  [[nodiscard]] QColor color() const { return m_color; }
  // As if the user had chosen color.
  void choose(const QColor& color);

 signals:
  void penChanged(const std::string& penText);

 private:
  void showColor();
  void openChooser();

  QString m_title;
  std::string m_penText;
  QColor m_color;
};

}  // namespace pullvex
