// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace pullvex {

// Hides a secondary window and has the event loop dispose of it once the event being
// handled (often one of the window's own signals) is done.
void closeToolWindow(QWidget* window);

}  // namespace pullvex
