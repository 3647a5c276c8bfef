// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pen_colors.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace pullvex {
namespace {

// Converts between a colour and its pen text, using the top eight of each component's 32 bits.
// Reading gives nullopt at the first part that is not one to eight hex digits; writing repeats the
// channel byte, so a written text reads back as the same colour.
std::optional<std::uint32_t> parseComponent(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<QColor> colorFromPenText(std::string_view penText) {
  if (penText.size() < 2 || penText.front() != 'r') return std::nullopt;
  std::string_view rest = penText.substr(1);
  std::uint32_t components[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = rest.find(',');
    // The last part takes all that is left, so a fourth component leaves a comma in it and fails
    // to parse.
    const std::string_view part = i < 2 ? rest.substr(0, comma) : rest;
    if (i < 2 && comma == std::string_view::npos) return std::nullopt;
    const auto value = parseComponent(part);
    if (!value) return std::nullopt;
    components[i] = *value;
    if (i < 2) rest.remove_prefix(comma + 1);
  }
  // 00010001 >> 24 is 0 and ffffffff >> 24 is 255; a short component such as ff is a small number
  // and gives 0.
  return QColor(static_cast<int>(components[0] >> 24), static_cast<int>(components[1] >> 24),
                static_cast<int>(components[2] >> 24));
}

std::string penTextFromColor(const QColor& color) {
  // The product copies the byte into all four places: 0x80 becomes 0x80808080.
  const auto widen = [](int channel) { return static_cast<std::uint32_t>(channel) * 0x01010101u; };
  char text[32];
  std::snprintf(text, sizeof text, "r%08x,%08x,%08x", widen(color.red()), widen(color.green()), widen(color.blue()));
  return text;
}

}  // namespace pullvex
