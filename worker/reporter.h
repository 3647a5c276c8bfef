// SPDX-License-Identifier: GPL-3.0-or-later
// Where a worker's reports go: to Pullvex over PullvexMsgP (one packet, then wait for
// "PVOK"), or, when the worker runs alone, as readable lines on stderr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/message_port.h"
#include "worker/report_kinds.h"
#include "worker/stop_signal.h"

namespace pullvex::worker {

class Reporter {
 public:
  virtual ~Reporter() = default;
  // Sends one report. Once the worker is stopping nothing more is sent.
  virtual void report(Kind kind, std::string_view text = {}) = 0;
  // True when reports reach someone who composes them (Pullvex), false when alone.
  [[nodiscard]] virtual bool toPullvex() const = 0;
};

// Reports to Pullvex. A broken connection or a missing reply stops the worker.
class PortReporter final : public Reporter {
 public:
  PortReporter(PortConnection connection, std::uint32_t downloadId, std::uint32_t segmentIndex,
               StopSignal& stop);
  void report(Kind kind, std::string_view text) override;
  [[nodiscard]] bool toPullvex() const override { return true; }

 private:
  PortConnection m_connection;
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
  std::string m_line;
  std::string m_speed;
  std::string m_percent;
};

}  // namespace pullvex::worker
