// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/error_windows.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/message_table.h"
#include "ui/tool_window.h"
#include "ui/ui_text.h"

namespace pullvex {

// Shows errors in independent windows that block nothing. ErrorWindows creates one for each
// reported text and tracks it by QPointer, so a window deleted elsewhere turns into a null entry
// rather than a dangling pointer. The Ok button, the close event and reject all end in
// closeToolWindow.
ErrorWindow::ErrorWindow(const MessageTable& messages, const QString& text, QWidget* parent)
    : QDialog(parent), m_text(new QLabel(text, this)) {
  setWindowTitle(messageText(messages, msg::errorTitle));
  setModal(false);
  // Plain text keeps markup characters in an error message visible instead of having them
  // interpreted.
  m_text->setTextFormat(Qt::PlainText);
  m_text->setWordWrap(true);
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_text->setMinimumWidth(280);

  auto* icon = new QLabel(this);
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size));
  icon->setAlignment(Qt::AlignTop);

  auto* ok = new QPushButton(withShortcut(messageText(messages, msg::okButton), QLatin1Char('o')), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { closeToolWindow(this); });

  auto* message = new QHBoxLayout;
  message->addWidget(icon);
  message->addWidget(m_text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(message);
  layout->addLayout(buttons);
}

QString ErrorWindow::text() const { return m_text->text(); }

void ErrorWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  closeToolWindow(this);
}

// QDialog calls this on Escape, and its own version would merely hide the dialog.
void ErrorWindow::reject() { closeToolWindow(this); }

ErrorWindows::ErrorWindows(const MessageTable& messages, QWidget* parent) : m_messages(messages), m_parent(parent) {}

ErrorWindows::~ErrorWindows() {
  // Deleting a null pointer does nothing, so entries whose window is already gone need no check.
  for (const auto& window : m_windows) delete window.data();
}

void ErrorWindows::showErrorWindow(std::string_view text) {
  // Drops entries of deleted windows first, so the list does not grow with every error shown.
  m_windows.removeAll(nullptr);
  // If the parent has been destroyed, m_parent reads as null and the window opens without one.
  auto* window = new ErrorWindow(m_messages, toQString(text), m_parent);
  m_windows.append(window);
  window->show();
  window->raise();
}

QList<ErrorWindow*> ErrorWindows::openWindows() const {
  QList<ErrorWindow*> open;
  for (const auto& window : m_windows) {
    // A window may be closed but not yet deleted, so a live pointer alone does not count as open.
    if (window && window->isVisible()) open.append(window.data());
  }
  return open;
}

}  // namespace pullvex
