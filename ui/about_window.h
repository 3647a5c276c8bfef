// SPDX-License-Identifier: GPL-3.0-or-later
// The About window: the program's about text in a read-only scrolling view.
#pragma once

#include <string>

#include <QDialog>

class QTextBrowser;

namespace pullvex {

class MessageTable;

// "\n" ESC "c" + the version line + the five about messages (399, 398, 400, 401, 402),
// with the tag line (399) set between blank lines.
[[nodiscard]] std::string buildAboutText(const MessageTable& messages);

class AboutWindow : public QDialog {
  Q_OBJECT
 public:
  AboutWindow(const MessageTable& messages, const std::string& aboutText, QWidget* parent = nullptr);
  [[nodiscard]] QString plainText() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  QTextBrowser* m_view;
};

}  // namespace pullvex
