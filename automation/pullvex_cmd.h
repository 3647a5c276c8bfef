// SPDX-License-Identifier: GPL-3.0-or-later
// pullvex-cmd: hands one command to a running Pullvex through its scripting port,
//   pullvex-cmd ADDURL URL=http://host/f.zip CONFIG=Default SAVEDIR=/tmp
// and ends with the command's result code (20 when Pullvex cannot be reached).
// "--install-browser-host" writes this user's browser host manifests; with
// "--native-messaging" it is the browser extension's host (browser_host.h).
#pragma once

#include <chrono>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace pullvex {

// The arguments as one command line: each one that holds a blank, a double quote or
// nothing is quoted (a KEY=value argument only in its value, so the keyword stays
// visible to the template).
[[nodiscard]] std::string joinCommandArguments(std::span<const std::string> arguments);

struct ScriptClientOptions {
  std::chrono::milliseconds connectTimeout{1000};
  // DOWNLOAD starts a worker before it answers; that may take a while.
  std::chrono::milliseconds replyTimeout{30000};
};

// A command with WAIT answers once its download's first answer is in, or once the user
// answered the dialog: the client waits this long.
inline constexpr std::chrono::milliseconds kWaitReplyTimeout{std::chrono::minutes(30)};

// Sends the line to the port "Pullvex" and returns the result code; problems and a
// reason that came with a non-zero code go to errors.
int sendScriptCommand(std::string_view line, std::ostream& errors, const ScriptClientOptions& options = {});
// The same with the reason of any answer (none when Pullvex gave none).
struct ScriptAnswer {
  int code = 0;
  std::string reason;
};
[[nodiscard]] ScriptAnswer askScriptCommand(std::string_view line, std::ostream& errors,
                                            const ScriptClientOptions& options = {});

// The text of pullvex-cmd --help: usage, the scripting commands and their templates.
[[nodiscard]] std::string pullvexCmdHelp();

// main of pullvex-cmd.
int pullvexCmdMain(int argc, char** argv);

}  // namespace pullvex
