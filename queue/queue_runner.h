// SPDX-License-Identifier: GPL-3.0-or-later
// "Start queue" and "Stop queue": while the queue runs, waiting rows are started in
// list order, at most N at a time (the preference "# of simultaneous downloads"), and
// the next one starts when a download ends. Only waiting rows are started: never one
// the user stopped, one that failed or one that finished. A segmented download counts
// as one. "Stop queue" starts nothing more and leaves running downloads running.
// Nothing runs by itself unless the user starts the queue (or asks for it at start-up).
//
// Retries (a preference, off by default): a row that fails for a network reason (its
// worker ended with the network status, or the server answered 5xx) goes back to
// waiting after a delay that doubles from 30 s, up to the number of retries set.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "core/download_list.h"
#include "engine/download_state.h"

namespace pullvex {

class WorkerLauncher;

// Starts one waiting row as the Start command does.
class QueueStarter {
 public:
  virtual ~QueueStarter() = default;
  virtual void startRow(RowId row) = 0;
};

// The launcher's Start command aimed at one row: the row is made the active one for
// the start and the user's selection is given back after it.
class LauncherQueueStarter final : public QueueStarter {
 public:
  explicit LauncherQueueStarter(WorkerLauncher& launcher) : m_launcher(launcher) {}
  void startRow(RowId row) override;

 private:
  WorkerLauncher& m_launcher;
};

// What the main window shows of the queue.
class QueueView {
 public:
  virtual ~QueueView() = default;
  // running: the queue runs (the button then offers "Stop queue"); status: the status
  // line ("Queue: running, 3 of 12 left" and the total speed).
  virtual void showQueueState(bool running, const std::string& status) = 0;
};

inline constexpr std::chrono::milliseconds kFirstRetryDelay{30000};

// A scripted or browser DOWNLOAD starts at once while fewer downloads than this run (or
// than "# of simultaneous downloads", if that is more); beyond it, its row waits and
// starts as others end, so that a flood of commands never starts a worker each.
inline constexpr int kMinDirectStarts = 16;

// The worker's exit status for a transfer that failed on the network.
inline constexpr int kWorkerNetworkFailure = 4;

struct QueueCounts {
  int running = 0;  // rows that run now
  int left = 0;     // rows still to finish: running, waiting, or waiting for a retry
  int total = 0;    // every row of the queue
};

class QueueRunner final : public WorkerEndListener {
 public:
  QueueRunner(Engine& engine, QueueStarter& starter, std::chrono::milliseconds firstRetryDelay = kFirstRetryDelay);

  void start();
  void stop();
  [[nodiscard]] bool running() const { return m_running; }

  // After every event that may have ended a download or made a retry due (reports,
  // ended workers, the one-second timer): retries that are due, then new starts.
  void step();
  // The exit code of a reaped worker (-1: killed by a signal), for the retry rule.
  void workerEnded(std::int32_t pid, int exitCode) override;

  // A failed row that the queue may still try again: its retry is waiting, or is yet to
  // be decided from its worker's exit. Its failure is then not its end.
  [[nodiscard]] bool retryAhead(RowId row) const;

  // Whether a DOWNLOAD may start its row at once: few enough run, and none waits
  // before it.
  [[nodiscard]] bool directStartAllowed();
  // A waiting row that starts, in the order given, as soon as fewer than the direct
  // start limit run, whether the queue runs or not.
  void startWhenFree(RowId row);
  [[nodiscard]] std::size_t waitingToStart() const { return m_startWhenFree.size(); }

  // "Queue: running, 3 of 12 left" or "Queue: stopped", then the total speed.
  [[nodiscard]] std::string statusText() const;
  [[nodiscard]] QueueCounts counts() const;
  // Tells the view now, and after every later change.
  void setView(QueueView* view);
  // The one-second timer: the status line's speed.
  void refreshView();

 private:
  struct Retry {
    int done = 0;  // retries made so far
    std::int64_t dueAt = 0;
    bool pending = false;
    std::int32_t failedPid = 0;  // the worker whose end decides about a retry
    bool decided = true;
  };

  [[nodiscard]] bool isWaiting(RowId row) const;
  [[nodiscard]] bool isRunningRow(RowId row) const;
  void noteFailures(std::int64_t now);
  void decideRetry(RowId row, Retry& retry, int exitCode, std::int64_t now);
  void makeDueRetriesWait(std::int64_t now);
  void startWaitingRows();
  [[nodiscard]] int runningRows() const;
  [[nodiscard]] int directStartLimit() const;
  void startRowsWhenFree();

  Engine& m_engine;
  QueueStarter& m_starter;
  std::chrono::milliseconds m_firstRetryDelay;
  QueueView* m_view = nullptr;
  bool m_running = false;
  bool m_stepping = false;
  std::map<RowId, Retry> m_retries;
  std::set<RowId> m_failed;                 // rows seen failed, so each failure is looked at once
  std::map<std::int32_t, int> m_exitCodes;  // recent reaped workers by pid
  std::deque<RowId> m_startWhenFree;
  std::string m_shownStatus;
  bool m_shownRunning = false;
};

}  // namespace pullvex
