// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ui_text.h"

#include "core/message_table.h"

namespace pullvex {

// Converts UTF-8 text to and from QString and prepares it for labels and tool tips; the length is
// passed along, so a view needs no terminating zero.
QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string toStdString(const QString& text) { return text.toStdString(); }

QString messageText(const MessageTable& messages, int id) { return toQString(messages.text(id)); }

QString withShortcut(const QString& text, QChar key) {
  QString escaped = text;
  // Doubling comes before the mark goes in, or the mark would be doubled too: "Save & Paste" with
  // p gives "Save && &Paste".
  escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
  const qsizetype at = escaped.indexOf(key, 0, Qt::CaseInsensitive);
  if (at < 0) return escaped;
  escaped.insert(at, QLatin1Char('&'));
  return escaped;
}

QString plainToolTip(const QString& text) {
  if (text.isEmpty()) return {};
  // Escaping comes before wrapping, so only the outer tag acts as markup.
  return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace pullvex
