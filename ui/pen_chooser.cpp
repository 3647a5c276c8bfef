// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pen_chooser.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

#include "ui/pen_colors.h"

namespace pullvex {

// Shows a colour as a swatch on a button and keeps it beside its pen text. setPenText loads a
// value silently, while choose, also reached from the colour dialog, rewrites the text and emits
// penChanged.
PenChooser::PenChooser(const QString& chooserTitle, QWidget* parent) : QPushButton(parent), m_title(chooserTitle) {
  setToolTip(chooserTitle);
  setMinimumWidth(90);
  connect(this, &QPushButton::clicked, this, &PenChooser::openChooser);
}

void PenChooser::setPenText(const std::string& penText) {
  m_penText = penText;
  // An unreadable text shows black, yet penText still returns it unchanged until a colour is
  // chosen.
  m_color = colorFromPenText(penText).value_or(QColor(Qt::black));
  showColor();
}

void PenChooser::choose(const QColor& color) {
  if (!color.isValid()) return;
  m_color = color;
  m_penText = penTextFromColor(color);
  showColor();
  emit penChanged(m_penText);
}

void PenChooser::showColor() {
  QPixmap swatch(48, 14);
  swatch.fill(m_color);
  QPainter painter(&swatch);
  painter.setPen(palette().color(QPalette::Mid));
  // One less than the size, as a one-pixel pen draws the right and bottom edges at x + width and y
  // + height.
  painter.drawRect(0, 0, swatch.width() - 1, swatch.height() - 1);
  painter.end();
  setIcon(QIcon(swatch));
  setIconSize(swatch.size());
}

void PenChooser::openChooser() {
  auto* dialog = new QColorDialog(m_color, window());
  dialog->setWindowTitle(m_title);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QColorDialog::colorSelected, this, &PenChooser::choose);
  dialog->open();
}

}  // namespace pullvex
