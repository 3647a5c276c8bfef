// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/message_table.h"

namespace pullvex {

// Keeps one text per message id, filled from the built-in texts, and a separate map of plural
// forms that is consulted first for counted messages.
MessageTable::MessageTable() {
  for (int id = 0; id < messageIdLimit; ++id) m_texts[id] = std::string(builtinMessage(id));
}

const std::string& MessageTable::text(int id) const {
  static const std::string empty;
  if (id < 0 || id >= messageIdLimit) return empty;
  return m_texts[id];
}

void MessageTable::setText(int id, std::string text) {
  if (id >= 0 && id < messageIdLimit) m_texts[id] = std::move(text);
}

const std::string& MessageTable::countedText(int singularId, std::uint64_t count) const {
  const auto found = m_pluralForms.find(singularId);
  if (found != m_pluralForms.end()) {
    const std::size_t form = m_pluralRule.formOf(count);
    // A missing or empty form falls through to the plain texts: count 1 reads singularId, while 0
    // or 5 reads its plural id.
    if (form < found->second.size() && !found->second[form].empty()) return found->second[form];
  }
  return text(count == 1 ? singularId : pluralIdOf(singularId));
}

const std::string& MessageTable::uncountedText(int singularId) const {
  const auto found = m_pluralForms.find(singularId);
  // Without a count, the last form stands for the plural.
  if (found != m_pluralForms.end() && !found->second.empty() && !found->second.back().empty())
    return found->second.back();
  return text(pluralIdOf(singularId));
}

void MessageTable::setPluralForms(int singularId, std::vector<std::string> forms) {
  // No forms means no entry, so lookups return to the plain texts.
  if (forms.empty())
    m_pluralForms.erase(singularId);
  else
    m_pluralForms[singularId] = std::move(forms);
}

}  // namespace pullvex
