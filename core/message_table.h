// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_ids.h"
#include "core/plural_rule.h"

namespace pullvex {

inline constexpr int messageCount = 431;
// Ids from messageCount up are the program's own further texts (core/program_texts.cpp);
// every id is below this limit.
inline constexpr int messageIdLimit = 800;

namespace msg {
// "URL" .. "Info": the column titles, in column order.
inline constexpr int columnTitleFirst = urlColumnTitle;
}  // namespace msg

// The built-in English text of a message ("" for an id that has none).
[[nodiscard]] std::string_view builtinMessage(int id);

// The English text of one of the program's further texts ("" for an id that has none).
[[nodiscard]] std::string_view programText(int id);

// A text that a count completes, in its singular and its plural form under two ids. The
// catalog holds the pair as one entry under the singular's id, with the plural as
// msgid_plural and as many forms as the catalog's language has (core/plural_pairs.cpp).
struct PluralPair {
  int singularId;
  int pluralId;
};
[[nodiscard]] std::span<const PluralPair> pluralPairs();
// The plural's id of the pair whose singular is singularId; singularId when it has none.
[[nodiscard]] int pluralIdOf(int singularId);

// The program's user-visible texts: the 431 of the message table, ids 0..430, and the
// further texts of core/program_texts.cpp. Starts with the built-in English texts;
// localizeMessages replaces those that the user's catalog translates.
class MessageTable {
 public:
  MessageTable();

  // The text of message id; an id without a text reads as the empty text.
  [[nodiscard]] const std::string& text(int id) const;
  void setText(int id, std::string text);

  // The form of the pair under singularId (pluralPairs) for count: the catalog's plural rule
  // picks one of its forms. Without a translation of the pair, 1 picks the singular and
  // every other count the plural.
  [[nodiscard]] const std::string& countedText(int singularId, std::uint64_t count) const;
  // The pair's form for a quantity that is no whole count ("1.5 seconds") or that cannot
  // be read: the catalog's last form, the English plural.
  [[nodiscard]] const std::string& uncountedText(int singularId) const;
  // The catalog's forms of the pair under singularId, in the order of its rule's indexes.
  void setPluralForms(int singularId, std::vector<std::string> forms);
  void setPluralRule(PluralRule rule) { m_pluralRule = std::move(rule); }

  // The language whose catalog filled the table ("" = the built-in English table).
  [[nodiscard]] const std::string& language() const { return m_language; }
  void setLanguage(std::string language) { m_language = std::move(language); }

 private:
  std::array<std::string, messageIdLimit> m_texts;
  std::map<int, std::vector<std::string>> m_pluralForms;
  PluralRule m_pluralRule;
  std::string m_language;
};

// Translates the table once from localeDir/<lang>/LC_MESSAGES/Pullvex.mo (PROGDIR/locale
// in a build tree, <prefix>/share/locale installed: ProgramLayout::localeDir) for the
// user's preferred languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). The English texts
// stay when the first preferred language is English, when no catalog exists, and for
// every id that the catalog lacks. The catalog's plural rule and the forms of every
// singular/plural pair are read at the same time; no text is looked up afterwards. Calls
// setlocale(LC_ALL, "") (gettext needs it, and readLocaleNumbers reads the same locale
// afterwards); LC_NUMERIC is left as the user's, so code that parses numbers must not
// depend on it. The texts are UTF-8.
// Returns true when a catalog was used.
bool localizeMessagesIn(MessageTable& messages, std::string_view localeDir);
// The same from progDir/locale, the build tree's catalogs.
bool localizeMessages(MessageTable& messages, std::string_view progDir);

// Releases the catalog: the table goes back to the built-in English texts and rule.
void closeMessages(MessageTable& messages);

}  // namespace pullvex
