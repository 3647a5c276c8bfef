// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/segment_warning.h"

#include <QMessageBox>
#include <QPushButton>

#include "core/message_table.h"
#include "ui/ui_text.h"

namespace pullvex {

// Shows a modal warning with one button and returns when it is closed; the parent is held in a
// QPointer, so one destroyed earlier becomes null.
SegmentWarningDialog::SegmentWarningDialog(const MessageTable& messages, QWidget* parent)
    : m_messages(messages), m_parent(parent) {}

void SegmentWarningDialog::showSegmentWarning() {
  QMessageBox box(QMessageBox::Warning, messageText(m_messages, msg::segmentWarning),
                  messageText(m_messages, msg::youveDeletedLeastOne), QMessageBox::NoButton, m_parent);
  box.setObjectName(QStringLiteral("SegmentWarning"));
  // The stored button text marks its key with "_".
  QString ok = messageText(m_messages, msg::ok);
  // Literal ampersands are doubled first, or the shortcut marker made next would be doubled too:
  // "_OK" becomes "&OK".
  ok.replace(QLatin1Char('&'), QStringLiteral("&&"));
  ok.replace(QLatin1Char('_'), QLatin1Char('&'));
  box.setDefaultButton(box.addButton(ok, QMessageBox::AcceptRole));
  box.exec();
}

}  // namespace pullvex
