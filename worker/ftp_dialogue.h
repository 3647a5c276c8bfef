// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP dialogue as Pullvex shows it, observed on libcurl's control connection: each
// command sent opens a line ("==> CWD dir ... "), the server's reply ends it ("CWD done",
// "No such file \"x\""). The password is never reported.
#pragma once

#include <string>
#include <string_view>

#include "worker/reporter.h"

namespace pullvex::worker {

class FtpDialogue {
 public:
  explicit FtpDialogue(Reporter& reporter) : m_reporter(reporter) {}

  void reset();
  // One command line as sent ("CWD pub\r\n").
  void commandSent(std::string_view line);
  // One line of a reply; only the last line of a reply ("250 ok") ends the command.
  void replyReceived(std::string_view line);

 private:
  Reporter& m_reporter;
  std::string m_command;
  std::string m_argument;
};

}  // namespace pullvex::worker
