// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/rate_sampler.h"

#include <array>
#include <charconv>
#include <span>
#include <string_view>
#include <vector>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "engine/download_state.h"
#include "engine/engine_views.h"
#include "engine/text_format.h"

namespace pullvex {
namespace {

// Compared with the whole byte rate before any division: 10239 stays "10239 B/s", while 10240
// becomes "10.00 KB/s" with a point as the decimal sign.
constexpr std::int64_t kKiloRateFrom = 10240;
constexpr std::int64_t kMegaRateFrom = 10485760;

// printf's "%.2f" without the process locale.
template <typename Real> std::string fixedTwo(Real value, char decimalPoint) {
  char buffer[64];
  // to_chars writes a "." whatever locale the process has set, so localizeDecimalPoint has one
  // known character to deal with.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  std::string text(buffer, result.ptr);
  localizeDecimalPoint(text, decimalPoint);
  return text;
}

// Cuts at each newline and drops the newline itself. An empty log gives no lines at all, but a
// newline at the end gives a last empty line: "a\n" becomes "a" and "".
std::vector<std::string> splitLog(const std::string& log) {
  std::vector<std::string> lines;
  if (log.empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = log.find('\n', start);
    if (end == std::string::npos) {
      lines.emplace_back(log, start);
      return lines;
    }
    lines.emplace_back(log, start, end - start);
    start = end + 1;
  }
}

void sampleEntry(DownloadEntry& entry) {
  auto& history = entry.rateHistory;
  // Moves the samples towards the front, oldest first. The ascending order matters: each value is
  // read before the next step overwrites it.
  for (std::size_t k = 1; k < history.size(); ++k) history[k - 1] = history[k];
  if (entry.partialContent == 1) {
    // The first sample after a 206 status leaves out the part that was there before: with 5100
    // bytes done and an offset of 5000 it is 100, not 5100. Clearing the flag makes the next ticks
    // use plain differences again.
    history.back() = entry.doneBytes - entry.resumeOffset;
    entry.partialContent = 0;
  } else {
    history.back() = entry.doneBytes - entry.prevDoneBytes;
  }
  entry.prevDoneBytes = entry.doneBytes;
}

}  // namespace

std::string rateText(std::int64_t bytesPerSecond, char decimalPoint) {
  if (bytesPerSecond < kKiloRateFrom) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, bytesPerSecond);
    return std::string(buffer, result.ptr) + " B/s";
  }
  // Single precision, as the rate column has always been computed.
  const auto value = static_cast<float>(bytesPerSecond);
  if (bytesPerSecond < kMegaRateFrom) return fixedTwo(value / 1024.0f, decimalPoint) + " KB/s";
  return fixedTwo(value / 1048576.0f, decimalPoint) + " MB/s";
}

std::string parentSpeedText(double s, char decimalPoint) {
  // Strict comparison keeps an exact power in the smaller unit: 1048576 gives "1024.00 K/s", and
  // 1536 gives "1.50 K/s".
  if (s / 1024 / 1024 / 1024 > 1.0) return fixedTwo(s / 1024 / 1024 / 1024, decimalPoint) + " G/s";
  if (s / 1024 / 1024 > 1.0) return fixedTwo(s / 1024 / 1024, decimalPoint) + " M/s";
  if (s / 1024 > 1.0) return fixedTwo(s / 1024, decimalPoint) + " K/s";
  return fixedTwo(s, decimalPoint) + " B/s";
}

void sampleRates(Engine& engine) {
  DownloadList& list = engine.list;
  // Rows that are not selected are sampled too, so showSelectedEntry finds a current history
  // whenever the selection changes.
  for (RowId row : list.children(noRow)) {
    if (DownloadEntry* entry = list.entry(row)) sampleEntry(*entry);
  }
  const DownloadEntry* selected = list.entry(list.activeRow());
  // With nothing selected the panel stays untouched, but the histories above have already moved
  // on.
  if (selected == nullptr) return;
  const std::string speed = rateText(selected->rateHistory.back(), engine.locale.decimalPoint);
  MainWindowView& view = engine.mainWindow;
  view.beginPanelChange();
  view.setSpeedometerSeries(std::span<const std::int64_t>(selected->rateHistory));
  view.setSpeedText(speed);
  view.endPanelChange();
}

void showSelectedEntry(Engine& engine, const DownloadEntry& entry) {
  const std::string speed = rateText(entry.rateHistory.back(), engine.locale.decimalPoint);
  MainWindowView& view = engine.mainWindow;
  view.beginPanelChange();
  view.setLogLines(splitLog(entry.logText));
  view.setFileName(entry.shortFile);
  view.setGaugeValue(entry.percent);
  view.setGaugeText(entry.doneText);
  view.setSpeedometerSeries(std::span<const std::int64_t>(entry.rateHistory));
  view.setSpeedText(speed);
  view.scrollLogToLastLine();
  view.endPanelChange();
}

void clearInformationPanel(Engine& engine) {
  MainWindowView& view = engine.mainWindow;
  view.beginPanelChange();
  view.setLogLines({});
  view.setFileName(" ");
  view.setGaugeText(" ");
  view.setSpeedText(" ");
  view.setGaugeValue(0);
  // Static, so the span handed to the view refers to an array that outlives this call.
  static constexpr std::array<std::int64_t, 64> kFlatSeries{};
  view.setSpeedometerSeries(kFlatSeries);
  view.endPanelChange();
}

}  // namespace pullvex
