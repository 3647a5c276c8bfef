// SPDX-License-Identifier: GPL-3.0-or-later
// Non-fatal errors as non-modal "Error" windows: the text above one "Ok" button.
// Nothing waits for them, and any number may be open at once.
#pragma once

#include <string_view>

#include <QDialog>
#include <QList>
#include <QPointer>

#include "core/error_reporter.h"

class QLabel;

namespace pullvex {

class MessageTable;

class ErrorWindow : public QDialog {
  Q_OBJECT
 public:
  ErrorWindow(const MessageTable& messages, const QString& text, QWidget* parent = nullptr);
  [[nodiscard]] QString text() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  QLabel* m_text;
};

class ErrorWindows : public ErrorReporter {
 public:
  // parent: the window the error windows are centred on (may be null).
  explicit ErrorWindows(const MessageTable& messages, QWidget* parent = nullptr);
  ~ErrorWindows() override;

  void showErrorWindow(std::string_view text) override;
  void setParentWindow(QWidget* parent) { m_parent = parent; }

  // The error windows still open, oldest first.
  [[nodiscard]] QList<ErrorWindow*> openWindows() const;

 private:
  const MessageTable& m_messages;
  QPointer<QWidget> m_parent;
  QList<QPointer<ErrorWindow>> m_windows;
};

}  // namespace pullvex
