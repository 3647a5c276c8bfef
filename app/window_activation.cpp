// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_activation.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include <QGuiApplication>
#include <QWidget>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace pullvex {
namespace {

#if QT_CONFIG(xcb)
// Brings the window of a running program forward with the token a launcher supplied.
// activateWithToken picks the way by Qt's platform name: on Wayland the token goes into the
// environment before the activation, on X11 a time parsed from it is set on the window before, and
// a message built from it is broadcast after. The X11 helpers send requests over Qt's own
// connection. With an empty token only the plain show, raise and activate calls remain.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
    connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
  std::free(reply);
  return atom;
}

// The startup notification's broadcast: the message with its final NUL in pieces of
// 20 bytes, the first of type _NET_STARTUP_INFO_BEGIN, the others _NET_STARTUP_INFO.
void broadcastStartupMessage(xcb_connection_t* connection, xcb_window_t from, const std::string& message) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
  // The final NUL is counted: 45 characters make 46 bytes, sent as pieces of 20, 20 and 6.
  const std::size_t length = message.size() + 1;
  for (std::size_t at = 0; at < length; at += 20) {
    // Zeroed for each piece, so the unused bytes of a short last piece are zero.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = from;
    event.type = at == 0 ? begin : more;
    std::memcpy(event.data.data8, message.c_str() + at, std::min<std::size_t>(20, length - at));
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
  }
}

xcb_connection_t* x11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

void setUserTime(xcb_connection_t* connection, xcb_window_t window, std::uint32_t time) {
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_USER_TIME"),
                      XCB_ATOM_CARDINAL, 32, 1, &time);
}
#endif

}  // namespace

std::optional<std::uint32_t> startupIdTime(std::string_view startupId) {
  // The last "_TIME" counts, since the text before it may contain the same letters.
  const std::size_t at = startupId.rfind("_TIME");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = startupId.substr(at + 5);
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  // The digits must reach the end of the id: "x_TIME123" gives 123, while "x_TIME12a", "x_TIME"
  // and a number above 4294967295 give nothing.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return time;
}

std::string startupRemoveMessage(std::string_view startupId) {
  std::string message = "remove: ID=";
  for (char c : startupId) {
    if (c == '"' || c == '\\' || c == ' ') message += '\\';
    message += c;
  }
  return message;
}

void activateWithToken(QWidget& window, const std::string& token) {
  const QString platform = QGuiApplication::platformName();
  if (!token.empty() && platform.startsWith(QLatin1String("wayland")))
    qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
#if QT_CONFIG(xcb)
  xcb_connection_t* x11 = platform == QLatin1String("xcb") ? x11Connection() : nullptr;
  // winId() creates the native window if there is none yet, so the user time can be set before the
  // window is shown.
  const auto id = static_cast<xcb_window_t>(window.winId());
  if (x11 && !token.empty())
    if (const std::optional<std::uint32_t> time = startupIdTime(token)) setUserTime(x11, id, *time);
#endif
  window.showNormal();
  window.raise();
  window.activateWindow();
#if QT_CONFIG(xcb)
  if (x11 && !token.empty()) {
    broadcastStartupMessage(x11, id, startupRemoveMessage(token));
    // xcb buffers requests; without the flush the broadcast could wait until something else is
    // sent.
    xcb_flush(x11);
  }
#endif
}

}  // namespace pullvex
