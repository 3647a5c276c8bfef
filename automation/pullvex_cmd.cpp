// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/pullvex_cmd.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <vector>

#include "pullvex_config.h"

#include "engine/engine_views.h"
#include "platform/message_port.h"
#include "profiles/command_line.h"
#include "automation/browser_host.h"
#include "automation/browser_host_manifest.h"
#include "automation/script_commands.h"
#include "automation/script_port.h"

namespace pullvex {
namespace {

// Turns a process's arguments into one line of text, exchanges it for an answer over the scripting
// port and makes the answer's code the exit code. Options are handled locally first; everything
// else is joined into the line and goes through one exchange of connecting, sending one packet,
// receiving one packet and parsing it. A failure of that exchange is written to the error stream
// where it happens and comes back as kScriptFailure with an empty reason, so the layer above
// prints only reasons that came with an answer.
bool sameTextIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// An empty text would leave no trace between two blanks of the joined line, so it is quoted to
// remain an argument.
bool needsQuotes(std::string_view text) {
  return text.empty() || text.find_first_of(" \t\r\n\"") != std::string_view::npos;
}

bool isKeyword(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A program called wrongly exits 2, as command-line tools do; the command's own result
// codes (0, 10, 20) are for what Pullvex answered.
constexpr int kUsageError = 2;

// The commands as the scripting port knows them; nothing is run.
struct NoDialog final : UrlDialogOpener {
  void openUrlDialog(const DialogFill&) override {}
};

}  // namespace

std::string pullvexCmdHelp() {
  NoDialog dialog;
  std::string text = "Usage: pullvex-cmd COMMAND ARGUMENT...\n"
                     "Hands one command to the running Pullvex through its scripting port and exits with\n"
                     "the command's result code (0 done, 10 error, 20 failure or Pullvex not running; 2 when\n"
                     "pullvex-cmd itself is called wrongly).\n\n"
                     "Commands and their templates:\n";
  // The handlers are only built here, so the empty add function and the idle dialog suffice. Names
  // are padded to ten columns: ADDURL has six letters and gets four blanks, while a name of ten or
  // more gets one.
  for (const ScriptCommand& command : pullvexScriptCommands(dialog, {}))
    text += "  " + command.name + std::string(command.name.size() < 10 ? 10 - command.name.size() : 1, ' ') +
            command.argTemplate + "\n";
  text += "\n/K: the keyword must be given (KEY=value), /A: the argument is required,\n"
          "/S: a switch, given by its name alone.\n"
          "  ADDURL      opens the Add/Edit URL dialog filled with the arguments\n"
          "  DOWNLOAD    adds the download and starts it at once\n"
          "  STARTQUEUE  starts the queue, as the toolbar's \"Start queue\"\n"
          "  STOPQUEUE   stops the queue\n"
          "  LIST        prints one line a download\n"
          "  RAISE       brings the main window to the front (TOKEN/K: a launcher's activation token)\n\n"
          "Example:\n"
          "  pullvex-cmd DOWNLOAD URL=http://example.org/file.zip CONFIG=Default SAVEDIR=$HOME/Downloads\n\n"
          "Options:\n"
          "  -h, --help                print this help and exit\n"
          "  -V, --version             print the version and exit\n"
          "  --install-browser-host    lets this user's browsers find the extension's host\n"
          "  --native-messaging        runs as the browser extension's host on stdin and stdout\n";
  return text;
}

std::string joinCommandArguments(std::span<const std::string> arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    const std::size_t equals = argument.find('=');
    if (equals != std::string::npos && isKeyword(std::string_view(argument).substr(0, equals))) {
      const std::string_view value = std::string_view(argument).substr(equals + 1);
      line += argument.substr(0, equals + 1);
      line += needsQuotes(value) ? quoteArgument(value) : std::string(value);
    } else {
      line += needsQuotes(argument) ? quoteArgument(argument) : argument;
    }
  }
  return line;
}

// The reason of a successful command is dropped here; a caller that needs it uses
// askScriptCommand.
int sendScriptCommand(std::string_view line, std::ostream& errors, const ScriptClientOptions& options) {
  const ScriptAnswer answer = askScriptCommand(line, errors, options);
  if (answer.code != kScriptOk && !answer.reason.empty()) errors << "pullvex-cmd: " << answer.reason << "\n";
  return answer.code;
}

ScriptAnswer askScriptCommand(std::string_view line, std::ostream& errors, const ScriptClientOptions& options) {
  // Checked before connecting, because the line has to fit one packet.
  if (line.empty() || line.size() > kMaxPacketSize) {
    errors << "pullvex-cmd: the command line is empty or too long\n";
    return {kScriptFailure, {}};
  }
  PlatformResult<PortConnection> connected = connectPort(kScriptPortName, options.connectTimeout);
  if (!connected) {
    errors << "pullvex-cmd: Pullvex is not running (" << connected.error().message << ")\n";
    return {kScriptFailure, {}};
  }
  PortConnection connection = std::move(connected).value();
  // This points into the caller's line without copying it. The length goes along separately, so no
  // terminating null is sent.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
  if (PlatformStatus sent = connection.send({bytes, line.size()}); !sent) {
    errors << "pullvex-cmd: the command could not be sent (" << sent.error().message << ")\n";
    return {kScriptFailure, {}};
  }
  // The command is already sent by now, so a missing answer does not tell whether it was carried
  // out.
  const ReceiveResult reply = connection.receive(options.replyTimeout);
  if (!reply.hasPacket()) {
    errors << "pullvex-cmd: Pullvex gave no answer\n";
    return {kScriptFailure, {}};
  }
  const std::string text(reply.packet.begin(), reply.packet.end());
  const std::optional<ScriptResult> result = parseScriptResult(text);
  if (!result) {
    errors << "pullvex-cmd: Pullvex gave an answer without a result code\n";
    return {kScriptFailure, {}};
  }
  return {result->code, result->reason};
}

// With argc below 2 there is no argv[1] to read, so that test comes first. Most options count only
// when they stand alone: "--help x" is sent to the port as a command. Only --native-messaging may
// be followed by more arguments, and the host receives them with the option itself in the place of
// the program name.
int pullvexCmdMain(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: pullvex-cmd ADDURL|DOWNLOAD URL=<url> [CONFIG=<profile>] [SAVEDIR=<directory>]\n"
                 "       pullvex-cmd STARTQUEUE|STOPQUEUE\n"
                 "       pullvex-cmd --install-browser-host   (this user's browsers find the extension's host)\n"
                 "       pullvex-cmd --native-messaging       (the extension's host on stdin and stdout)\n"
                 "Try 'pullvex-cmd --help' for more.\n";
    return kUsageError;
  }
  const std::string_view first = argv[1];
  if (argc == 2 && (first == "--help" || first == "-h")) {
    std::cout << pullvexCmdHelp();
    return kScriptOk;
  }
  if (argc == 2 && (first == "--version" || first == "-V")) {
    std::cout << "pullvex-cmd (Pullvex) " PULLVEX_VERSION "\n";
    return kScriptOk;
  }
  if (first == "--install-browser-host" && argc == 2) return installBrowserHost(std::cout, std::cerr);
  if (first == "--native-messaging") return browserHostMain(argc - 1, argv + 1);
  // LIST needs its own branch because its text arrives as the reason of a zero code, which
  // sendScriptCommand would not print. The text is written as it came, since its lines bring their
  // own newlines.
  if (argc == 2 && sameTextIgnoringCase(first, "LIST")) {
    const ScriptAnswer answer = askScriptCommand("LIST", std::cerr);
    if (answer.code == kScriptOk) std::cout << answer.reason;
    return answer.code;
  }
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return sendScriptCommand(joinCommandArguments(arguments), std::cerr);
}

}  // namespace pullvex
