// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker_shared/url_parts.h"

#include <cctype>

namespace pullvex::worker {

// Decodes in one left-to-right pass and never rescans its output, so "%2541" becomes "%41", not
// "A".
std::string percentDecoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length test comes first, so a trailing "%4" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      // Both digits are already checked, so stoi cannot throw.
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace pullvex::worker
