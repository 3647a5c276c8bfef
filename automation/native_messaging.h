// SPDX-License-Identifier: GPL-3.0-or-later
// The browsers' native messaging: each message, in both directions, is a 32-bit length
// in the machine's byte order and then that many bytes of UTF-8 JSON. This file reads
// and checks what the extension sends; browser_host.h acts on it.
//
// Messages of the extension (every other field, and a wrong type, refuse the message):
//   {"action":"status"}
//       is Pullvex running, and the pattern that chooses the downloads to capture
//   {"action":"add", "url":U, "command":"ADDURL"|"DOWNLOAD", "referrer":R,
//    "cookies":[{"name","value","domain","path","secure","hostOnly","httpOnly",
//                "expires"}...], "config":C, "saveDir":D, "match":P, "name":N, "wait":W}
//       hands U to Pullvex; only "url" is required ("action" is "add" when absent). "match" (a pattern, "" for the
//       program's clipboard pattern) hands U over only when it matches. "name" is the
//       file name the browser chose; "wait" true answers only once Pullvex has the
//       server's first answer (or the user answered the dialog).
// A URL must be http, https or ftp; the referrer empty, http or https; no text may
// hold a control character (CR and LF included).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pullvex {

inline constexpr std::size_t kMaxNativeMessage = 1024 * 1024;

struct BrowserCookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
  bool secure = false;
  bool hostOnly = false;
  bool httpOnly = false;
  std::int64_t expires = 0;  // seconds since 1970; 0 for a session cookie
};

enum class BrowserAction { status, add };

struct BrowserMessage {
  BrowserAction action = BrowserAction::status;
  std::string command = "ADDURL";
  std::string url;
  std::string referrer;
  std::vector<BrowserCookie> cookies;
  std::string config;
  std::string saveDir;
  std::optional<std::string> match;
  std::string fileName;
  bool wait = false;
};

struct ParsedBrowserMessage {
  std::optional<BrowserMessage> message;
  std::string error;  // why it was refused, when there is no message
};

// One message's JSON text.
[[nodiscard]] ParsedBrowserMessage parseBrowserMessage(std::string_view json);

enum class FrameStatus {
  complete,   // body holds the message
  ended,      // no byte at all: the browser closed the stream
  truncated,  // the stream ended inside the length or the body
  tooLong,    // the length is over kMaxNativeMessage; the stream cannot be trusted any more
};

struct Frame {
  FrameStatus status = FrameStatus::ended;
  std::string body;
  std::size_t used = 0;  // bytes of the input that the frame took
};

// The frame at the start of bytes.
[[nodiscard]] Frame readFrame(std::span<const std::uint8_t> bytes);
// The next frame from a file descriptor, reading only as far as it goes.
[[nodiscard]] Frame readFrame(int fd);
// The length prefix and json.
[[nodiscard]] std::string frameOf(std::string_view json);

// The Netscape cookie file the worker loads with --load-cookies.
[[nodiscard]] std::string cookieFileText(const std::vector<BrowserCookie>& cookies);

}  // namespace pullvex
