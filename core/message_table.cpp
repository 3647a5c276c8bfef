// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/message_table.h"

namespace pullvex {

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

}  // namespace pullvex
