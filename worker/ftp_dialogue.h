// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP dialogue as Pullvex shows it, observed on libcurl's control connection: each
// command sent opens a line ("==> CWD dir ... "), the server's reply ends it ("CWD done",
// "No such file \"x\""). The kinds of each command are in report_events.cpp. The
// password is never reported.
#pragma once

#include <string>
#include <string_view>

#include "worker/reporter.h"

namespace pullvex::worker {

class FtpDialogue {
 public:
  explicit FtpDialogue(Reporter& reporter, bool showServerLines = false)
      : m_reporter(reporter), m_showServerLines(showServerLines) {}

  // A new request: `path` is the URL's path, whose directories libcurl enters.
  void reset(std::string_view path = {});
  // One command line as sent ("CWD pub\r\n").
  void commandSent(std::string_view line);
  // One line of a reply; only the last line of a reply ("250 ok") ends the command.
  void replyReceived(std::string_view line);

  // The command sent last that has had no reply ("" when none).
  [[nodiscard]] const std::string& pendingCommand() const { return m_command; }
  // A refusal has been shown; `refusalLineOpen`: in a line that is not yet logged.
  [[nodiscard]] bool refusalShown() const { return m_refusalShown; }
  [[nodiscard]] bool refusalLineOpen() const { return m_refusalLineOpen; }
  // The server's reply that refused the transfer after the data had begun (RETR or LIST
  // answered): "426 ...; transfer aborted."; empty when none came.
  [[nodiscard]] const std::string& transferAbortReply() const { return m_transferAbortReply; }

 private:
  void transferCommandSent();

  Reporter& m_reporter;
  bool m_showServerLines;
  std::string m_command;
  std::string m_argument;
  std::string m_path;
  bool m_cwdSent = false;
  bool m_transferSeen = false;
  bool m_refusalShown = false;
  bool m_refusalLineOpen = false;
  bool m_dataBegun = false;
  std::string m_transferAbortReply;
};

}  // namespace pullvex::worker
