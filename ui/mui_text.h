// SPDX-License-Identifier: GPL-3.0-or-later
// The stored texts carry a few inline codes of the original text engine: ESC c / l / r
// (centre, left, right from this line on), ESC b / i / u (bold, italic, underline),
// ESC n (plain again) and ESC I[...] (an image). This turns such a text into rich text.
#pragma once

#include <string_view>

#include <QString>

namespace pullvex {

inline constexpr char escapeChar = '\x1b';

// justify: lines without an alignment code are justified instead of left-aligned.
[[nodiscard]] QString textCodesToHtml(std::string_view text, bool justify = false);

// The text with every inline code removed.
[[nodiscard]] QString stripTextCodes(std::string_view text);

}  // namespace pullvex
