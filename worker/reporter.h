// SPDX-License-Identifier: GPL-3.0-or-later
// Where a worker's reports go: to Pullvex over PullvexMsgP (one packet, then wait for
// "PVOK"), or, when the worker runs alone, as readable lines on stderr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/message_port.h"
#include "platform/report_kinds.h"
#include "worker/stop_signal.h"

namespace pullvex::worker {

using Kind = ReportKind;

class Reporter {
 public:
  virtual ~Reporter() = default;
  // Sends one report. Once the worker is stopping nothing more is sent.
  virtual void report(Kind kind, std::string_view text = {}) = 0;
  // True when reports reach someone who composes them (Pullvex), false when alone.
  [[nodiscard]] virtual bool toPullvex() const = 0;
};

// Reports to Pullvex. The worker waits for each reply as long as Pullvex keeps its end
// of the connection open; a closed connection or a wrong reply stops the worker.
// The reply to a report is awaited just before the next one is sent (and at the end),
// not right after sending: the worker is then seldom asleep on the connection when
// Pullvex answers, which spares Pullvex the cost of waking it for most replies.
class PortReporter final : public Reporter {
 public:
  PortReporter(PortConnection connection, std::uint32_t downloadId, std::uint32_t segmentIndex, StopSignal& stop);
  ~PortReporter() override;
  PortReporter(const PortReporter&) = delete;
  PortReporter& operator=(const PortReporter&) = delete;
  void report(Kind kind, std::string_view text) override;
  [[nodiscard]] bool toPullvex() const override { return true; }

 private:
  // Waits for the reply to the last report; false (and the worker stopping) without one.
  bool awaitReply();

  PortConnection m_connection;
  bool m_replyPending = false;
  std::uint32_t m_downloadId;
  std::uint32_t m_segmentIndex;
  StopSignal& m_stop;
};

// Composes the reports into lines on stderr the way Pullvex would, for a worker run by hand.
class StderrReporter final : public Reporter {
 public:
  explicit StderrReporter(StopSignal& stop, bool quiet = false);
  void report(Kind kind, std::string_view text) override;
  [[nodiscard]] bool toPullvex() const override { return false; }

 private:
  void logLine(const std::string& line);
  StopSignal& m_stop;
  bool m_quiet;
  std::string m_line;  // what a later kind completes
};

}  // namespace pullvex::worker
