// SPDX-License-Identifier: GPL-3.0-or-later
// The main window brought to the front for a second start of the program, with the
// activation token its launcher gave that start: on Wayland the token goes to the
// compositor with the activation (Qt's Wayland plugin takes it from
// XDG_ACTIVATION_TOKEN, once); on X11 the click's time in the startup id becomes the
// window's user time, so the window manager lets it take the focus, and the startup
// notification of that id is ended, so the launcher stops waiting for a new window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace pullvex {

void activateWithToken(QWidget& window, const std::string& token);

// The time of the user's click in an X11 startup id ("..._TIME<n>"); none without one.
[[nodiscard]] std::optional<std::uint32_t> startupIdTime(std::string_view startupId);
// The X11 startup notification message that ends the startup of this id.
[[nodiscard]] std::string startupRemoveMessage(std::string_view startupId);

}  // namespace pullvex
