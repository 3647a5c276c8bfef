// SPDX-License-Identifier: GPL-3.0-or-later
// The charset a page is written in, as a browser settles it: a byte order mark, then the
// charset of the Content-Type, then a <meta> near the top, else UTF-8. Link values keep
// the page's own bytes; only what a character reference spells is put into that charset.
#pragma once

#include <string>
#include <string_view>

namespace pullvex::recursive {

struct PageCharset {
  int encoding = 0;             // the tokenizer's number for it
  std::string name;             // as the tokenizer names it; empty for UTF-8
  bool asciiCompatible = true;  // a value's bytes are its characters; false for UTF-16, ISO-2022-JP

  [[nodiscard]] static PageCharset of(std::string_view page, std::string_view contentType);

  // Decoded text (UTF-8) in the page's charset, as a URL of the page spells it; text that
  // charset cannot hold, and the text of a UTF-16 page, stay UTF-8.
  [[nodiscard]] std::string fromUtf8(std::string_view text) const;
};

}  // namespace pullvex::recursive
