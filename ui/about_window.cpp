// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/about_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QTextBrowser>
#include <QTextOption>
#include <QVBoxLayout>

#include "core/message_table.h"
#include "ui/mui_text.h"
#include "ui/tool_window.h"
#include "ui/ui_text.h"

namespace pullvex {

std::string buildAboutText(const MessageTable& messages) {
    std::string text = "\n\x1b" "c";
    text += "Pullvex (MOS) 1.0 (25.03.2005)";
    for (const int id : {399, 398, 400, 401, 402}) text += messages.text(id);
    return text;
}

AboutWindow::AboutWindow(const MessageTable& messages, const std::string& aboutText, QWidget* parent)
    : QDialog(parent), m_view(new QTextBrowser(this)) {
    setWindowTitle(messageText(messages, 94));
    setModal(false);
    m_view->setReadOnly(true);
    m_view->setOpenLinks(false);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setLineWrapMode(QTextEdit::WidgetWidth);
    m_view->setTabStopDistance(4 * QFontMetrics(m_view->font()).horizontalAdvance(QLatin1Char(' ')));
    m_view->setHtml(textCodesToHtml(aboutText, true));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    resize(460, 380);
}

QString AboutWindow::plainText() const { return m_view->toPlainText(); }

void AboutWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    closeToolWindow(this);
}

void AboutWindow::reject() { closeToolWindow(this); }

}  // namespace pullvex
