// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/download_list_delegate.h"

#include <QPainter>

#include "core/download_entry.h"

namespace pullvex {

// Lets the base class paint the cell, then draws a translucent line (alpha 90 of 255) down its
// right edge, except in the last column.
void DownloadListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  if (index.column() + 1 >= columnCount) return;
  // The painter is shared with later cells, so its pen must be restored.
  painter->save();
  QColor bar = option.palette.color(QPalette::Mid);
  bar.setAlpha(90);
  painter->setPen(bar);
  const int x = option.rect.right();
  painter->drawLine(x, option.rect.top(), x, option.rect.bottom());
  painter->restore();
}

}  // namespace pullvex
