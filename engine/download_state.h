// SPDX-License-Identifier: GPL-3.0-or-later
// The context that both halves of the engine share: launching (worker_launcher.h,
// segments.h) and report processing (report_processing.h, rate_sampler.h). The shell
// owns every referenced object and builds one Engine for the program's lifetime.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locale_numbers.h"

namespace pullvex {

class DownloadList;
class MessageTable;
class ErrorReporter;
class MainWindowView;
class SegmentWarningRequester;
class UrlDialogOpener;
class ProfileNameTable;
struct ProgramSettings;
struct DownloadEntry;
struct Engine;

// Time for the engine; tests pass a fake.
class EngineClock {
 public:
  virtual ~EngineClock() = default;
  [[nodiscard]] virtual std::int64_t nowMilliseconds() const = 0;
};

class SteadyEngineClock final : public EngineClock {
 public:
  [[nodiscard]] std::int64_t nowMilliseconds() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
};

// What the user's command after a download learns of it, through its environment.
struct FinishedDownload {
  std::string file;     // PULLVEX_FILE: the saved file (a segment's block, or the joined file)
  std::string url;      // PULLVEX_URL: the URL without user name and password
  std::string segment;  // PULLVEX_SEGMENT: the segment's index; empty for a whole download
};

// What report processing asks of the launching half. Implemented by engine-launch
// (segments.h, platform/process.h); tests record the calls.
class EngineHooks {
 public:
  virtual ~EngineHooks() = default;
  // Length report (kind 103) of a top-level entry in segModeProbe: cut the length
  // into the parent's segCount ranges and start one worker per range. The caller
  // then sets segModeSplit, totalBytes and Size.
  virtual void planSegments(Engine& engine, DownloadEntry& parent, std::string_view lengthText) = 0;
  // Success (kind 999) of a segment, after the segment's own state and log: mark it
  // done in the parent, maybe restart a bad sibling, or join and finish the parent.
  virtual void completeSegment(Engine& engine, DownloadEntry& segment, DownloadEntry& parent) = 0;
  // Length report (kind 103) of a segment: the length its worker fetches from the
  // segment's first byte, shorter once the worker took an end moved forward.
  // Speed report (kind 318) of a segment, after the parent's speed.
  virtual void segmentSpeedReported(Engine& engine, DownloadEntry& segment, DownloadEntry& parent) {
    (void)engine, (void)segment, (void)parent;
  }
  virtual void segmentLengthReported(Engine& engine, DownloadEntry& segment, DownloadEntry& parent,
                                     std::int64_t length) {
    (void)engine, (void)segment, (void)parent, (void)length;
  }
  // The user's "Execute after success:/failure:" command text, run without waiting
  // (/bin/sh -c, stdio on /dev/null) with PULLVEX_FILE, PULLVEX_URL and PULLVEX_SEGMENT
  // of download in its environment; a failure to start is ignored.
  virtual void runUserCommand(const std::string& commandText, const FinishedDownload& download) = 0;
};

// What the automation half adds to the end of a download. Absent: kind 903 does
// nothing and a finished update check only loses its row.
class CompletionHooks {
 public:
  virtual ~CompletionHooks() = default;
  // Kind 903: give the saved file its URL as a note (xattr); failure ignored.
  virtual void setFileNote(const std::string& savedFile, const std::string& url) = 0;
  // Success of the update-check entry, before its row is removed: read Update.dat
  // and open the Add/Edit URL dialog when a newer version is announced.
  virtual void finishUpdateCheck(Engine& engine, const DownloadEntry& entry) = 0;
};

class WorkerRegistry;  // engine-launch: the pidfds of the running workers

// Told of every worker that the event loop reaps, after its row has settled.
class WorkerEndListener {
 public:
  virtual ~WorkerEndListener() = default;
  // exitCode: the worker's exit status; -1 when a signal ended it.
  virtual void workerEnded(std::int32_t pid, int exitCode) = 0;
};

struct Engine {
  DownloadList& list;
  const MessageTable& messages;
  const ProgramSettings& settings;
  const ProfileNameTable& profileNames;
  MainWindowView& mainWindow;
  SegmentWarningRequester& segmentWarning;
  UrlDialogOpener& urlDialog;
  ErrorReporter& errors;
  const EngineClock& clock;
  EngineHooks* hooks = nullptr;
  CompletionHooks* completion = nullptr;
  WorkerRegistry* workers = nullptr;
  WorkerEndListener* workerEnds = nullptr;
  NumberSeparators locale{};

  // Increased by every launch of a worker that is not a segment.
  std::int32_t nextDownloadId = 1;
  // Kept, never consulted for scheduling.
  std::int32_t runningWorkers = 0;
  // Set by a column change when the list is not updated in real time; cleared by
  // the periodic refresh of the list.
  bool listNeedsRedraw = false;
};

}  // namespace pullvex
