// SPDX-License-Identifier: GPL-3.0-or-later
// Small text helpers that the crawler's rules and parsers share.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace pullvex::recursive {

[[nodiscard]] inline std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

[[nodiscard]] inline bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace pullvex::recursive
