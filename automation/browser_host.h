// SPDX-License-Identifier: GPL-3.0-or-later
// The native messaging host of the browser extension, pullvex-browser-host: the
// browser starts it, sends messages (native_messaging.h) on its stdin and reads one
// answer per message on its stdout, each one JSON object:
//   {"reachable":true|false, "pattern":P}                 to "status"
//   {"taken":true|false, "result":N, "reason":R}          to "add": N is the result code
//                                                         of ADDURL or DOWNLOAD; taken
//                                                         false without result when
//                                                         "match" did not match
//   {"error":E}                                           to a message it refuses
// A browser's cookies go to Pullvex in a private cookie file (platform/cookie_files.h),
// never on a command line.
#pragma once

#include <string>
#include <string_view>

#include "automation/pullvex_cmd.h"

namespace pullvex {

struct BrowserHostOptions {
  ScriptClientOptions client;
};

// The answer to one message's JSON text.
[[nodiscard]] std::string answerBrowserMessage(std::string_view json, const BrowserHostOptions& options = {});

// Answers the frames on in until the stream ends; a frame that breaks the stream (too
// long, cut short) is answered with an error and ends the host. 0 at the end of the
// stream, 1 after a broken one.
int runBrowserHost(int in, int out, const BrowserHostOptions& options = {});

// main of pullvex-browser-host (the browser passes the extension's origin, ignored).
int browserHostMain(int argc, char** argv);

}  // namespace pullvex
