// SPDX-License-Identifier: GPL-3.0-or-later
// Windows that keep nothing but the number of log lines, for the tests, fuzz targets
// and benchmarks that drive the engine and look at the list and the files, not at
// what a window would show. Header-only: it needs the engine's headers, not its library.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_views.h"

namespace pullvex::test {

// Where the silent log list stands on screen; by default it is not on screen at all.
struct SilentLogList {
  int visibleLines = 0;
  // True: the list always shows its last lines; false: it stays at the first line.
  bool followsLastLine = false;
};

class SilentViews : public MainWindowView, public SegmentWarningRequester, public UrlDialogOpener {
 public:
  SilentViews() = default;
  explicit SilentViews(SilentLogList logList) : m_logList(logList) {}

  void setLogLines(const std::vector<std::string>& lines) override { m_lines = static_cast<int>(lines.size()); }
  void appendLogLine(std::string_view) override { ++m_lines; }
  void removeLastLogLine() override { m_lines = m_lines > 0 ? m_lines - 1 : 0; }
  [[nodiscard]] int logLineCount() const override { return m_lines; }
  [[nodiscard]] int firstVisibleLogLine() const override {
    const int visible = m_logList.visibleLines;
    return m_logList.followsLastLine && m_lines > visible ? m_lines - visible : 0;
  }
  [[nodiscard]] int visibleLogLineCount() const override { return m_logList.visibleLines; }
  void scrollLogToLastLine() override {}
  void setFileName(std::string_view) override {}
  void setGaugeValue(int) override {}
  void setGaugeText(std::string_view) override {}
  void setSpeedText(std::string_view) override {}
  void setSpeedometerSeries(std::span<const std::int64_t>) override {}
  void setPanelParts(bool, bool, bool, bool) override {}
  void showSegmentWarning() override {}
  void openUrlDialog(const DialogFill&) override {}

 private:
  SilentLogList m_logList;
  int m_lines = 0;
};

}  // namespace pullvex::test
