// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard's text as the clip reader sees it: an IFF FORM "FTXT" with one "CHRS"
// chunk holding the text's bytes as they are.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pullvex {

[[nodiscard]] std::vector<std::uint8_t> clipFromText(std::string_view text);

}  // namespace pullvex
