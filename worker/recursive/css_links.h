// SPDX-License-Identifier: GPL-3.0-or-later
// The links of a style sheet: url(...) values and @import targets, found by a small
// tokenizer over CSS comments, strings and identifiers, in one linear pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pullvex::recursive {

struct CssLink {
  std::string text;         // the link as written (escapes resolved)
  std::int64_t offset = 0;  // where its bytes start in the style sheet
  std::int64_t length = 0;  // how many bytes it spans there (quotes excluded)
  bool quoted = false;
  bool rewritable = true;  // false when the bytes differ from the text (escapes)
};

// At most `maxLinks` links are returned; the rest of the sheet is not read.
[[nodiscard]] std::vector<CssLink> findCssLinks(std::string_view css, std::size_t maxLinks = 100000);

}  // namespace pullvex::recursive
