// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/suspend_question.h"

#include <memory>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "core/message_ids.h"
#include "core/message_table.h"
#include "ui/ui_text.h"

namespace pullvex {

// Asks whether to suspend the machine and routes a click, Escape and the timeout alike into the
// box's finished signal, where answered gets true only for Yes; the box deletes itself on close,
// so the returned pointer must not be used after that.
QMessageBox* askBeforeSuspend(const MessageTable& messages, QWidget* parent, std::function<void(bool yes)> answered,
                              std::chrono::milliseconds patience) {
  auto* box =
    new QMessageBox(QMessageBox::Question, messageText(messages, msg::desktopSuspend),
                    messageText(messages, msg::queueDoneSuspendMachine), QMessageBox::Yes | QMessageBox::No, parent);
  box->setObjectName(QStringLiteral("suspendQuestion"));
  box->setInformativeText(messageText(messages, msg::withoutAnswerWithinHalf));
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  box->setAttribute(Qt::WA_DeleteOnClose);
  auto* timer = new QTimer(box);
  timer->setSingleShot(true);
  // Clicking No takes the same path as a user's click, so clickedButton is set and the handler
  // below sees an ordinary No.
  QObject::connect(timer, &QTimer::timeout, box, [box] { box->button(QMessageBox::No)->click(); });
  QObject::connect(box, &QMessageBox::finished, box, [box, answered = std::move(answered)](int) {
    if (answered) answered(box->clickedButton() == box->button(QMessageBox::Yes));
  });
  timer->start(patience);
  box->open();
  return box;
}

}  // namespace pullvex
