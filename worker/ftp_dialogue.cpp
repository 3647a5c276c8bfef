// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/ftp_dialogue.h"

#include <cctype>
#include <utility>

#include "worker/report_events.h"

namespace pullvex::worker {

namespace {

std::string withoutLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return std::string(text);
}

bool isTransferCommand(const std::string& command) {
  return command == "RETR" || command == "LIST" || command == "NLST" || command == "SIZE";
}

}  // namespace

void FtpDialogue::reset(std::string_view path) {
  m_command.clear();
  m_argument.clear();
  m_path = std::string(path);
  m_cwdSent = false;
  m_transferSeen = false;
  m_refusalShown = false;
  m_refusalLineOpen = false;
  m_dataBegun = false;
  m_transferAbortReply.clear();
}

// The first transfer command without a CWD before it: the file is in the login
// directory, or libcurl is already where the file is (a reused connection).
void FtpDialogue::transferCommandSent() {
  if (m_transferSeen || m_cwdSent) return;
  m_transferSeen = true;
  const std::string_view path = m_path;
  const auto slash = path.find('/', path.empty() || path.front() != '/' ? 0 : 1);
  const bool inDirectory = slash != std::string_view::npos && slash + 1 < path.size();
  m_reporter.report(inDirectory ? Kind::FtpCwdNotRequired : Kind::FtpCwdNotNeeded, "");
}

void FtpDialogue::commandSent(std::string_view text) {
  const std::string line = withoutLineEnd(text);
  const auto space = line.find(' ');
  m_command = line.substr(0, space);
  m_argument = space == std::string::npos ? std::string() : line.substr(space + 1);
  if (m_showServerLines) m_reporter.report(Kind::FtpCommandShown, m_command == "PASS" ? "PASS ********" : line);
  if (m_command == "CWD") m_cwdSent = true;
  if (isTransferCommand(m_command)) transferCommandSent();
  if (const FtpCommandKinds* kinds = ftpCommandKinds(m_command); kinds && kinds->sent)
    m_reporter.report(*kinds->sent, kinds->sentWithArgument ? m_argument : std::string());
}

void FtpDialogue::replyReceived(std::string_view text) {
  const std::string line = withoutLineEnd(text);
  if (m_showServerLines) reportServerLine(m_reporter, true, line);
  if (line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[0])) || line[3] != ' ') return;
  const int code = std::stoi(line.substr(0, 3));
  const std::string command = std::exchange(m_command, std::string());
  if (command.empty()) {
    // The greeting (a refusal ends the session before any command), or the end of a
    // transfer whose command was answered when the data began.
    if (code >= 400 && m_dataBegun) m_transferAbortReply = line;
    if (code >= 400 && code != 421 && !m_transferSeen && !m_dataBegun) m_reporter.report(Kind::FtpBadGreeting);
    return;
  }
  if (code < 200 && (command == "RETR" || command == "LIST" || command == "NLST")) m_dataBegun = true;
  const FtpCommandKinds* kinds = ftpCommandKinds(command);
  if (!kinds) return;
  if (command == "USER" && code == 230) {
    m_reporter.report(Kind::FtpLoggedIn);  // no password needed
    return;
  }
  if (code < 400) {
    // A USER answered with "331 password please" is neither done nor failed yet.
    if (kinds->done) m_reporter.report(*kinds->done, "");
    if (command == "SIZE" && code == 213) m_reporter.report(Kind::FtpTotalLength, line.substr(4));
    return;
  }
  // A SIZE refused with 550 names a missing file; other SIZE refusals only mean that
  // the server does not tell sizes.
  const std::optional<Kind> refused = command == "SIZE" && code == 550 ? Kind::FtpNoSuchFile : kinds->refused;
  if (!refused) return;
  const bool withArgument = command == "SIZE" || kinds->refusedWithArgument;
  const std::string& named = m_argument.empty() && *refused == Kind::FtpListNoSuchFile ? m_path : m_argument;
  m_reporter.report(*refused, withArgument ? named : std::string());
  m_refusalShown = true;
  m_refusalLineOpen = *refused == Kind::FtpNoSuchDirectory || *refused == Kind::FtpUnknownType;
}

}  // namespace pullvex::worker
