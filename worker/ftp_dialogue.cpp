// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/ftp_dialogue.h"

#include <cctype>
#include <optional>
#include <utility>

namespace pullvex::worker {

namespace {

struct Step {
  const char* command;
  Kind sent;                   // reported when the command goes out
  bool sentWithArgument;
  std::optional<Kind> done;    // on a positive reply
  std::optional<Kind> failed;  // on a negative reply (with the argument)
};

// "PASS" reports its fixed line and never the password.
constexpr Step kSteps[] = {
    {"USER", Kind::FtpLoggingIn, true, std::nullopt, Kind::FtpLoginRefused},
    {"PASS", Kind::FtpPassword, false, Kind::FtpLoggedIn, Kind::FtpLoginIncorrect},
    {"SYST", Kind::FtpSyst, false, Kind::FtpSystDone, std::nullopt},
    {"PWD", Kind::FtpPwd, false, Kind::FtpPwdDone, std::nullopt},
    {"TYPE", Kind::FtpType, true, Kind::FtpTypeDone, std::nullopt},
    {"CWD", Kind::FtpCwd, true, Kind::FtpCwdDone, Kind::FtpNoSuchDirectory},
    {"SIZE", Kind::FtpSize, true, Kind::FtpSizeDone, Kind::FtpNoSuchFile},
    {"EPSV", Kind::FtpPasv, false, Kind::FtpPasvDone, std::nullopt},
    {"PASV", Kind::FtpPasv, false, Kind::FtpPasvDone, std::nullopt},
    {"EPRT", Kind::FtpPort, false, Kind::FtpPortDone, std::nullopt},
    {"PORT", Kind::FtpPort, false, Kind::FtpPortDone, std::nullopt},
    {"REST", Kind::FtpRest, true, Kind::FtpRestDone, Kind::FtpRestFailedScratch},
    {"RETR", Kind::FtpRetr, true, Kind::FtpRetrDone, Kind::FtpNoSuchFile},
};

const Step* stepFor(const std::string& command) {
  for (const Step& step : kSteps)
    if (command == step.command) return &step;
  return nullptr;
}

std::string withoutLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return std::string(text);
}

bool takesArgument(Kind kind) {
  return kind == Kind::FtpNoSuchDirectory || kind == Kind::FtpNoSuchFile;
}

}  // namespace

void FtpDialogue::reset() {
  m_command.clear();
  m_argument.clear();
}

void FtpDialogue::commandSent(std::string_view text) {
  const std::string line = withoutLineEnd(text);
  const auto space = line.find(' ');
  m_command = line.substr(0, space);
  m_argument = space == std::string::npos ? std::string() : line.substr(space + 1);
  if (const Step* step = stepFor(m_command))
    m_reporter.report(step->sent, step->sentWithArgument ? m_argument : std::string());
}

void FtpDialogue::replyReceived(std::string_view text) {
  const std::string line = withoutLineEnd(text);
  if (line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[0])) || line[3] != ' ') return;
  const int code = std::stoi(line.substr(0, 3));
  const std::string command = std::exchange(m_command, std::string());
  if (command.empty()) {
    // The greeting: a refusal ends the session before any command.
    if (code >= 400 && code != 421) m_reporter.report(Kind::FtpBadGreeting);
    return;
  }
  const Step* step = stepFor(command);
  if (!step) return;
  if (command == "USER" && code == 230) {
    m_reporter.report(Kind::FtpLoggedIn);  // no password needed
    return;
  }
  // A USER answered with "331 password please" is neither done nor failed yet.
  const std::optional<Kind> kind = code < 400 ? step->done : (command != "SIZE" || code == 550 ? step->failed : std::nullopt);
  if (kind) m_reporter.report(*kind, takesArgument(*kind) ? m_argument : std::string());
}

}  // namespace pullvex::worker
