// SPDX-License-Identifier: GPL-3.0-or-later
// Recording fakes of the engine's window interfaces, the clock and the hooks; any
// test that drives the engine can use them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/download_state.h"
#include "engine/engine_views.h"
#include "support/recording_errors.h"

namespace pullvex::test {

// A log list of lines with a window of visibleLines lines starting at firstVisible;
// by default it is on screen with 10 lines and follows the end.
class RecordingMainWindow : public MainWindowView {
 public:
  std::vector<std::string> logLines;
  int firstVisible = 0;
  int visibleLines = 10;
  // Counts the requests to scroll, including those that leave firstVisible where it was.
  int scrollsToEnd = 0;
  std::string fileName;
  int gaugeValue = 0;
  std::string gaugeText;
  std::string speedText;
  // Empty until the first update, so a test should check the size before reading an index.
  std::vector<std::int64_t> speedometer;
  int speedometerUpdates = 0;
  bool showFileName = true, showGauge = true, showSpeed = true, showLog = true;
  // The number of panel changes begun and not yet ended: 0 when the calls balance, negative after
  // an end without a begin.
  int openPanelChanges = 0;
  int panelChanges = 0;

  // Replacing the lines returns the view to the top; showing the end again takes a call of
  // scrollLogToLastLine.
  void setLogLines(const std::vector<std::string>& lines) override {
    logLines = lines;
    firstVisible = 0;
  }
  // Appending leaves firstVisible alone, so a test can tell whether the engine asked to scroll.
  void appendLogLine(std::string_view line) override { logLines.emplace_back(line); }
  void removeLastLogLine() override {
    // Calling pop_back on an empty vector is undefined, so removing from an empty log does
    // nothing.
    if (!logLines.empty()) logLines.pop_back();
  }
  int logLineCount() const override { return static_cast<int>(logLines.size()); }
  int firstVisibleLogLine() const override { return firstVisible; }
  int visibleLogLineCount() const override { return visibleLines; }
  void scrollLogToLastLine() override {
    ++scrollsToEnd;
    const int count = logLineCount();
    // With 3 lines and 2 visible the first visible line is 1; when all lines fit it is 0, never
    // negative.
    firstVisible = count > visibleLines ? count - visibleLines : 0;
  }
  void setFileName(std::string_view text) override { fileName = text; }
  void setGaugeValue(int percent) override { gaugeValue = percent; }
  void setGaugeText(std::string_view text) override { gaugeText = text; }
  void setSpeedText(std::string_view text) override { speedText = text; }
  void setSpeedometerSeries(std::span<const std::int64_t> samples) override {
    // The span only refers to the caller's samples, so they are copied to remain readable after
    // the call.
    speedometer.assign(samples.begin(), samples.end());
    ++speedometerUpdates;
  }
  void setPanelParts(bool fileNamePart, bool gauge, bool speed, bool log) override {
    showFileName = fileNamePart;
    showGauge = gauge;
    showSpeed = speed;
    showLog = log;
  }
  void beginPanelChange() override { ++openPanelChanges; }
  void endPanelChange() override {
    --openPanelChanges;
    // Each end counts, so nested changes add one apiece.
    ++panelChanges;
  }
};

class RecordingSegmentWarning : public SegmentWarningRequester {
 public:
  int shown = 0;
  void showSegmentWarning() override { ++shown; }
};

class RecordingUrlDialog : public UrlDialogOpener {
 public:
  // Holds a copy of each fill in the order the dialogs were asked for.
  std::vector<DialogFill> opened;
  void openUrlDialog(const DialogFill& fill) override { opened.push_back(fill); }
};

// Time stands still until a test sets milliseconds, which makes intervals exact and needs no
// sleeping.
class FakeClock : public EngineClock {
 public:
  std::int64_t milliseconds = 0;
  std::int64_t nowMilliseconds() const override { return milliseconds; }
};

// Records what report processing asks of the launching half; planSegments only
// records (the caller still marks the parent split).
class RecordingHooks : public EngineHooks {
 public:
  struct Plan {
    // This is the parent's download id, not its row in the list.
    std::int32_t parentId;
    std::string lengthText;
  };
  struct Completion {
    std::int32_t parentId;
    std::int32_t segmentIndex;
  };
  std::vector<Plan> plans;
  std::vector<Completion> completions;
  std::vector<std::string> commands;

  // This and completeSegment are defined at the end of the header, after the include of
  // core/download_entry.h, because their bodies read members of DownloadEntry.
  void planSegments(Engine&, DownloadEntry& parent, std::string_view lengthText) override;
  void completeSegment(Engine&, DownloadEntry& segment, DownloadEntry& parent) override;
  // Nothing is executed. The command and its download are stored together, so commands[i] belongs
  // to downloads[i].
  void runUserCommand(const std::string& commandText, const FinishedDownload& download) override {
    commands.push_back(commandText);
    downloads.push_back(download);
  }
  std::vector<FinishedDownload> downloads;
};

class RecordingCompletion : public CompletionHooks {
 public:
  std::vector<std::pair<std::string, std::string>> notes;  // file, url
  int updateChecks = 0;
  // The note is only remembered here; the saved file is not touched and need not exist.
  void setFileNote(const std::string& savedFile, const std::string& url) override {
    notes.emplace_back(savedFile, url);
  }
  void finishUpdateCheck(Engine&, const DownloadEntry&) override { ++updateChecks; }
};

}  // namespace pullvex::test

#include "core/download_entry.h"

namespace pullvex::test {
// Must stay inline: the definition is outside the class in a header, and several test sources
// including it would otherwise each define it. The length is copied because the view may not
// outlive the call.
inline void RecordingHooks::planSegments(Engine&, DownloadEntry& parent, std::string_view lengthText) {
  plans.push_back({parent.downloadId, std::string(lengthText)});
}
inline void RecordingHooks::completeSegment(Engine&, DownloadEntry& segment, DownloadEntry& parent) {
  // The id comes from the parent and the index from the segment, so a test can tell which part of
  // which download was completed.
  completions.push_back({parent.downloadId, segment.segIndex});
}
}  // namespace pullvex::test
