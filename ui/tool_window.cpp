// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tool_window.h"

#include <QWidget>

namespace pullvex {

// Hides the window at once and defers its deletion; null is ignored.
void closeToolWindow(QWidget* window) {
  if (window == nullptr) return;
  window->hide();
  window->deleteLater();
}

}  // namespace pullvex
