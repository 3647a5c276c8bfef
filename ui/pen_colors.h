// SPDX-License-Identifier: GPL-3.0-or-later
// The settings keep each speed-o-meter colour as a pen text: "r" and three 32-bit
// hexadecimal components red, green, blue ("r00010001,ffffffff,00000000" is green).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QColor>

namespace pullvex {

// The colour a pen text names; nullopt for a text of another form.
[[nodiscard]] std::optional<QColor> colorFromPenText(std::string_view penText);

// The pen text of a colour (each 8-bit channel widened to 32 bits).
[[nodiscard]] std::string penTextFromColor(const QColor& color);

}  // namespace pullvex
