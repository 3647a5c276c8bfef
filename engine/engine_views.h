// SPDX-License-Identifier: GPL-3.0-or-later
// What the engine shows goes through these interfaces; the Qt windows implement
// them, tests pass recording fakes (tests/engine/recording_views.h).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/download_list.h"

namespace pullvex {

// The lower part of the main window: the log list of the selected download and the
// detail row (file name, gauge, speed text with the speed-o-meter).
class MainWindowView {
 public:
  virtual ~MainWindowView() = default;

  // Log list. Line indexes count from 0.
  virtual void setLogLines(const std::vector<std::string>& lines) = 0;  // replaces all
  virtual void appendLogLine(std::string_view line) = 0;
  virtual void removeLastLogLine() = 0;
  [[nodiscard]] virtual int logLineCount() const = 0;
  [[nodiscard]] virtual int firstVisibleLogLine() const = 0;
  [[nodiscard]] virtual int visibleLogLineCount() const = 0;  // 0 when the list is not on screen
  virtual void scrollLogToLastLine() = 0;
  // Whether the list shows its last line now; by default from the lines in view.
  [[nodiscard]] virtual bool showsLastLogLine() const {
    const int visible = visibleLogLineCount();
    return visible > 0 && logLineCount() <= firstVisibleLogLine() + visible;
  }

  virtual void setFileName(std::string_view text) = 0;
  virtual void setGaugeValue(int percent) = 0;
  virtual void setGaugeText(std::string_view text) = 0;
  virtual void setSpeedText(std::string_view text) = 0;
  // The 64 bytes-per-second samples of the speed-o-meter, oldest first.
  virtual void setSpeedometerSeries(std::span<const std::int64_t> samples) = 0;

  // Which parts of the lower area are shown (the settings' hide flags); the detail
  // row goes when its three parts are all hidden.
  virtual void setPanelParts(bool fileName, bool gauge, bool speed, bool log) = 0;

  // Brackets several changes so the window lays out and redraws once.
  virtual void beginPanelChange() {}
  virtual void endPanelChange() {}
};

// Scrolling rule of the log list: follow new lines only while the view shows the
// last line. Call before adding; then add and, when it said yes, scroll.
[[nodiscard]] inline bool logViewShowsLastLine(const MainWindowView& view) { return view.showsLastLogLine(); }

// The modal "Segment warning" requester with its single "_OK" button; returns when
// the user has closed it.
class SegmentWarningRequester {
 public:
  virtual ~SegmentWarningRequester() = default;
  virtual void showSegmentWarning() = 0;
};

// How an Add/Edit URL dialog ended.
enum class DialogOutcome { started, listed, cancelled };

// What pre-fills an Add/Edit URL dialog. Texts are empty when absent; switches 0 or 1.
struct DialogFill {
  std::string url;
  std::string profileName;
  std::int32_t useInputFile = 0;
  std::string inputFile;
  std::int32_t ftpAuth = 0;
  std::string ftpUser;
  std::string ftpPassword;
  std::int32_t httpAuth = 0;
  std::string httpUser;
  std::string httpPassword;
  std::int32_t priority = 0;
  std::string saveDir;
  std::int32_t editMode = 0;
  // The row being edited; a row removed meanwhile is no longer contained in the list.
  RowId editedRow = noRow;
  // Handed on unchanged into the dialog's request (see DownloadRequest).
  std::string referer;
  std::string cookieFile;
  std::string fileName;
  // Told once how the dialog ended ("Download", "Add to list", or closed without either).
  std::function<void(DialogOutcome)> closed;
  // A script's dialog: while an earlier one of these is open it waits its turn, so a
  // flood of ADDURL commands opens one window at a time.
  bool oneAtATime = false;
  // The download's own speed limit (bytes a second, 0: the profile's) and checksum.
  std::int32_t rateLimit = 0;
  std::string checksum;
  std::int32_t checksumLookup = 0;
};

class UrlDialogOpener {
 public:
  virtual ~UrlDialogOpener() = default;
  virtual void openUrlDialog(const DialogFill& fill) = 0;
};

}  // namespace pullvex
