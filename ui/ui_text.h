// SPDX-License-Identifier: GPL-3.0-or-later
// Conversions between the core's 8-bit texts and Qt strings. The catalogs and the
// built-in table are read as UTF-8 (plain ASCII for the English texts).
#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace pullvex {

class MessageTable;

[[nodiscard]] QString toQString(std::string_view text);
[[nodiscard]] std::string toStdString(const QString& text);

// The text of message id as a QString.
[[nodiscard]] QString messageText(const MessageTable& messages, int id);

// A button or check box label with a keyboard shortcut: the first occurrence of key
// (case-insensitive) in the text is marked with "&"; a text without it gets no mark.
[[nodiscard]] QString withShortcut(const QString& text, QChar key);

// A tool tip that shows text literally: tool tips would take a text that looks like
// markup (a file name from a server, say) as rich text.
[[nodiscard]] QString plainToolTip(const QString& text);

}  // namespace pullvex
