// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/url_handoff.h"

#include <cstdlib>

#include "platform/message_port.h"
#include "automation/pullvex_cmd.h"
#include "automation/script_commands.h"
#include "automation/script_port.h"

namespace pullvex {

// Builds script command lines and sends them to a Pullvex that is already running. Both senders
// first try the port and return no value when nobody answers, which the caller can tell apart from
// a result code.
std::string addUrlCommand(const std::string& url) {
  const std::vector<std::string> words{"ADDURL", "URL=" + url, "CONFIG=", "SAVEDIR="};
  return joinCommandArguments(words);
}

std::optional<int> handUrlsToRunningPullvex(const std::vector<std::string>& urls, std::ostream& errors) {
  if (urls.empty() || !connectPort(kScriptPortName)) return std::nullopt;
  int status = kScriptOk;
  for (const std::string& url : urls) {
    const int code = sendScriptCommand(addUrlCommand(url), errors);
    // A refused URL does not stop the later ones; only the first failure is kept, so codes 0, 5,
    // 10 give 5.
    if (status == kScriptOk) status = code;
  }
  return status;
}

std::string launcherActivationToken() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty falls through to the next name.
    if (value && *value) return value;
  }
  return {};
}

std::optional<int> raiseRunningPullvex(const std::string& token, std::ostream& errors) {
  if (!connectPort(kScriptPortName)) return std::nullopt;
  const std::vector<std::string> words{"RAISE", "TOKEN=" + token};
  return sendScriptCommand(joinCommandArguments(words), errors);
}

}  // namespace pullvex
