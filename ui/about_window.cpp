// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/about_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QTextBrowser>
#include <QTextOption>
#include <QVBoxLayout>

#include "core/message_ids.h"
#include "core/message_table.h"
#include "pullvex_config.h"
#include "ui/mui_text.h"
#include "ui/tool_window.h"
#include "ui/ui_text.h"

namespace pullvex {

namespace {

// Ends text with `count` empty lines after its last line (an open last line is ended first).
void endWithBlankLines(std::string& text, std::size_t count) {
  const std::size_t wanted = count + 1;
  std::size_t present = 0;
  while (present < text.size() && text[text.size() - 1 - present] == '\n') ++present;
  if (present < wanted) text.append(wanted - present, '\n');
}

}  // namespace

std::string buildAboutText(const MessageTable& messages) {
  std::string text = "\n\x1b"
                     "c";
  text += "Pullvex (Linux) 1.0 (25.03.2005)";
  // The tag line stands between blank lines whether or not a catalog's text brings
  // its own line breaks around it.
  std::string tagLine = messages.text(msg::cpullvexEveryDownloadOne);
  const std::size_t firstText = tagLine.find_first_not_of('\n');
  tagLine.erase(0, firstText == std::string::npos ? tagLine.size() : firstText);
  endWithBlankLines(text, 1);
  text += tagLine;
  endWithBlankLines(text, 1);
  for (const int id : {398, 400, 401, 402}) text += messages.text(id);
  // The version of this build, from project(VERSION), under the stored title's.
  endWithBlankLines(text, 1);
  text += "\x1b"
          "c" +
          messages.text(msg::desktopVersion) + PULLVEX_VERSION;
  return text;
}

AboutWindow::AboutWindow(const MessageTable& messages, const std::string& aboutText, QWidget* parent)
    : QDialog(parent), m_view(new QTextBrowser(this)) {
  setWindowTitle(messageText(messages, msg::about));
  setModal(false);
  m_view->setReadOnly(true);
  m_view->setOpenLinks(false);
  m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_view->setLineWrapMode(QTextEdit::WidgetWidth);
  m_view->setTabStopDistance(4 * QFontMetrics(m_view->font()).horizontalAdvance(QLatin1Char(' ')));
  m_view->setHtml(textCodesToHtml(aboutText, true));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_view);
  // Escape and the desktop's close keys close the window even where no window
  // manager draws a close button; the text view has the focus, so these are window
  // shortcuts rather than the dialog's own Escape handling.
  auto* closeAction = new QAction(this);
  QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
  keys.prepend(QKeySequence(Qt::Key_Escape));
  closeAction->setShortcuts(keys);
  closeAction->setShortcutContext(Qt::WindowShortcut);
  connect(closeAction, &QAction::triggered, this, &QWidget::close);
  addAction(closeAction);
  resize(460, 380);
}

QString AboutWindow::plainText() const { return m_view->toPlainText(); }

void AboutWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  closeToolWindow(this);
}

void AboutWindow::reject() { closeToolWindow(this); }

}  // namespace pullvex
