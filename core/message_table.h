// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/message_ids.h"

namespace pullvex {

inline constexpr int messageCount = 431;
// Ids from messageCount up are the program's own further texts (core/program_texts.cpp);
// every id is below this limit.
inline constexpr int messageIdLimit = 700;

namespace msg {
// "URL" .. "Info": the column titles, in column order.
inline constexpr int columnTitleFirst = urlColumnTitle;
}  // namespace msg

// The built-in English text of a message ("" for an id that has none).
[[nodiscard]] std::string_view builtinMessage(int id);

// The English text of one of the program's further texts ("" for an id that has none).
[[nodiscard]] std::string_view programText(int id);

// The program's user-visible texts: the 431 of the message table, ids 0..430, and the
// further texts of core/program_texts.cpp. Starts with the built-in English texts;
// localizeMessages replaces those that the user's catalog translates.
class MessageTable {
 public:
  MessageTable();

  // The text of message id; an id without a text reads as the empty text.
  [[nodiscard]] const std::string& text(int id) const;
  void setText(int id, std::string text);

  // The language whose catalog filled the table ("" = the built-in English table).
  [[nodiscard]] const std::string& language() const { return m_language; }
  void setLanguage(std::string language) { m_language = std::move(language); }

 private:
  std::array<std::string, messageIdLimit> m_texts;
  std::string m_language;
};

// Translates the table once from localeDir/<lang>/LC_MESSAGES/Pullvex.mo (PROGDIR/locale
// in a build tree, <prefix>/share/locale installed: ProgramLayout::localeDir) for the
// user's preferred languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). The English texts
// stay when the first preferred language is English, when no catalog exists, and for
// every id that the catalog lacks. Calls setlocale(LC_ALL, "") (gettext needs it, and
// readLocaleNumbers reads the same locale afterwards); LC_NUMERIC is left as the user's,
// so code that parses numbers must not depend on it. The texts are UTF-8.
// Returns true when a catalog was used.
bool localizeMessagesIn(MessageTable& messages, std::string_view localeDir);
// The same from progDir/locale, the build tree's catalogs.
bool localizeMessages(MessageTable& messages, std::string_view progDir);

// Releases the catalog: the table goes back to the built-in English texts.
void closeMessages(MessageTable& messages);

}  // namespace pullvex
