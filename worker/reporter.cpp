// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/reporter.h"

#include <cstdio>

#include "worker/terminal_lines.h"

namespace pullvex::worker {

using namespace std::chrono_literals;

namespace {
// Pullvex replies after copying, but its event loop may be held for long (a join of
// large segment files, a run of launches); the worker waits as long as Pullvex's end
// of the connection is open. The slice only lets a stop cut the wait short.
constexpr auto kReplySlice = 100ms;
}  // namespace

// Takes over the connection but only borrows the stop signal, which must outlive this object
// because the destructor may still use it. Nothing is sent here. At most one report is unanswered
// at any time: report() collects the previous reply before it sends again, and the destructor
// collects the last one. A reply is checked only for being a report reply, so keeping one open at
// a time is what ties it to its report.
PortReporter::PortReporter(PortConnection connection, std::uint32_t downloadId, std::uint32_t segmentIndex,
                           StopSignal& stop)
    : m_connection(std::move(connection)), m_downloadId(downloadId), m_segmentIndex(segmentIndex), m_stop(stop) {}

PortReporter::~PortReporter() {
  // Members are destroyed after this body, so the connection still exists while the last reply is
  // awaited. The result is dropped: without a reply awaitReply() has already requested the stop.
  if (m_replyPending) (void)awaitReply();
}

void PortReporter::report(Kind kind, std::string_view text) {
  // Callers get no result. Once the worker stops or the connection is closed their reports vanish,
  // and they learn of it only from the stop signal.
  if (m_stop.requested() || !m_connection.isOpen()) return;
  // The previous packet has to be answered first. When awaitReply() fails it has closed the
  // connection and requested the stop, so there is nothing left to do here.
  if (m_replyPending && !awaitReply()) return;
  WorkerReport packet;
  packet.kind = static_cast<std::int32_t>(kind);
  packet.segmentIndex = m_segmentIndex;
  packet.downloadId = m_downloadId;
  // Text beyond kMaxMessageText is cut, not refused. Starting at 0, substr() cannot throw, and an
  // empty or shorter text passes whole.
  packet.reportText = std::string(text.substr(0, kMaxMessageText));
  // Sending has a limit of 5 seconds, while the wait for a reply has none. A failed send leaves
  // m_replyPending false, so the destructor does not wait for an answer to a packet that was not
  // delivered.
  if (!m_connection.send(encodeReport(packet), 5s).ok()) {
    m_stop.request();
    return;
  }
  m_replyPending = true;
}

bool PortReporter::awaitReply() {
  // Cleared before the wait and whatever its outcome, so each packet is waited for once and the
  // destructor does not wait again after a failure.
  m_replyPending = false;
  // When the stop is already requested the loop is not entered: the pending reply is given up and
  // the connection closed below.
  while (!m_stop.requested()) {
    ReceiveResult reply = m_connection.receive(kReplySlice);
    if (reply.hasPacket()) {
      // A packet of another kind is not skipped in the hope of a better one, since reports and
      // replies go strictly one for one.
      if (!isReportReply(reply.packet)) break;
      return true;
    }
    // TimedOut and WouldBlock only mean that nothing has come yet, so the loop looks at the stop
    // signal and waits another slice. Other states without a packet end the wait.
    if (reply.status != ReceiveStatus::TimedOut && reply.status != ReceiveStatus::WouldBlock) break;
  }
  // Pullvex closed its end (or answered nonsense, or the worker is stopping): this
  // worker ends too.
  m_connection.close();
  // The closed connection silences this reporter; the stop signal is what carries the end to the
  // rest of the worker.
  m_stop.request();
  return false;
}

// Many messages arrive in pieces, such as host, address, port and outcome. m_line holds the pieces
// until the kind that completes the line prints it.
StderrReporter::StderrReporter(StopSignal& stop, bool quiet) : m_stop(stop), m_quiet(quiet) {}

void StderrReporter::logLine(const std::string& line) {
  // Quiet suppresses the printing only; report() still builds m_line as usual.
  if (m_quiet) return;
  // The text goes through "%s" because it can hold URLs and server text, where a percent sign must
  // not be read as a format.
  std::fprintf(stderr, "%s\n", line.c_str());
}

void StderrReporter::report(Kind kind, std::string_view text) {
  if (m_stop.requested()) return;
  const TerminalRule* rule = findTerminalRule(kind);
  if (rule == nullptr) return;  // progress, the FTP dialogue's steps and the like stay quiet
  std::string line = composeTerminalLine(*rule, text, m_line);
  if (rule->op == TerminalRule::Op::hold)
    m_line = std::move(line);
  else if (rule->op == TerminalRule::Op::print || !text.empty())
    logLine(line);
}

}  // namespace pullvex::worker
