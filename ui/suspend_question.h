// SPDX-License-Identifier: GPL-3.0-or-later
// The question before the machine is suspended at the end of a scheduled queue: Yes
// or No, No by default, and No once kSuspendPatience passes without an answer (the
// user may be away, or may have come back to work at the machine).
#pragma once

#include <chrono>
#include <functional>

class QWidget;
class QMessageBox;

namespace pullvex {

class MessageTable;

inline constexpr std::chrono::seconds kSuspendPatience{30};

// Opens the question (not modal to the loop) and calls answered once, with the answer.
QMessageBox* askBeforeSuspend(const MessageTable& messages, QWidget* parent, std::function<void(bool yes)> answered,
                              std::chrono::milliseconds patience = kSuspendPatience);

}  // namespace pullvex
