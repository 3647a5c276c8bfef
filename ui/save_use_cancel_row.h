// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QString>

class QFrame;
class QHBoxLayout;
class QWidget;

namespace pullvex {

// The end of a settings window: a sunken line over "Save", "Use" and "Cancel" spread
// across the width (shortcuts s, u, c; none is the default button). Save and Use call
// store(true) and store(false): stored for good, or for this run only.
struct SaveUseCancelRow {
  QFrame* bar = nullptr;
  QHBoxLayout* buttons = nullptr;
};

[[nodiscard]] SaveUseCancelRow makeSaveUseCancelRow(QWidget* window, const QString& saveText, const QString& useText,
                                                    const QString& cancelText,
                                                    std::function<void(bool permanent)> store,
                                                    std::function<void()> cancel);

}  // namespace pullvex
