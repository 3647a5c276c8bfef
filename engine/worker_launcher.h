// SPDX-License-Identifier: GPL-3.0-or-later
// Starting workers: the new download (addDownload), the Start command
// (startSelectedDownload), the init handshake on PullvexInitP, and the registry of
// running workers that Stop signals and the event loop reaps.
//
// A worker is started without a shell: the entry's command line is split with
// splitCommandLine, its first word (the stored worker path) is replaced by the
// launcher's own worker path, and the program is spawned with the single argument
// --pullvex-args-fd=3; the remaining words travel on fd 3, so no credential shows in
// /proc/PID/cmdline. The handshake never hangs: a worker that cannot be started, ends,
// or sends no valid init message within the time-out leaves its entry failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/download_list.h"
#include "engine/download_state.h"
#include "engine/init_handshakes.h"
#include "engine/rate_share.h"
#include "platform/message_port.h"
#include "platform/process.h"
#include "platform/spawn_pool.h"
#include "platform/worker_messages.h"

namespace pullvex {

class ReportPort;
struct JoinRequest;
struct WorkerCommand;

inline constexpr std::chrono::milliseconds kDefaultHandshakeTimeout{10000};
// How long a finished download's join waits for its workers to end before it copies
// block 0 instead of taking it as the file.
inline constexpr std::chrono::milliseconds kJoinWait{2000};

// The running workers by pid, each held through its pidfd. A worker that has ended is
// reaped and dropped, so it is never signalled and a reused pid is never hit.
class WorkerRegistry {
 public:
  struct Ended {
    std::int32_t pid = 0;
    ExitStatus status;
  };

  WorkerRegistry();
  ~WorkerRegistry();  // stops nothing: call stopAll at shutdown
  WorkerRegistry(const WorkerRegistry&) = delete;
  WorkerRegistry& operator=(const WorkerRegistry&) = delete;

  void add(ChildProcess child);
  // SIGKILL to the worker with this pid; false when it is none of this registry's.
  bool kill(std::int32_t pid);
  // SIGINT to the worker with this pid. False, and nothing sent, when pid is not a
  // live worker of this registry (0, already ended, never started here).
  bool interrupt(std::int32_t pid);
  // Asks the segment worker with this pid to end its range at last (from 1, inclusive)
  // instead (kSegmentCutSignal); false, and nothing sent, as for interrupt.
  bool moveSegmentEnd(std::int32_t pid, std::int64_t last);
  [[nodiscard]] bool contains(std::int32_t pid) const;
  // The worker's new speed limit in bytes a second (0: none), by rateLimitSignal. False
  // when pid is not a live worker of this registry.
  bool sendRate(std::int32_t pid, std::int64_t bytesPerSecond);
  [[nodiscard]] std::size_t size() const { return m_children.size(); }

  // For the event loop: readable while an ended worker waits to be reaped.
  [[nodiscard]] int pollFd() const { return m_epollFd; }
  // Waits up to timeout for the worker to end, calling whileWaiting in between; true
  // when it has ended (or is none of this registry's).
  bool waitForEnd(std::int32_t pid, std::chrono::milliseconds timeout, const std::function<void()>& whileWaiting);
  // Reaps every worker that has ended; never blocks.
  std::vector<Ended> reapEnded();
  // Shutdown: SIGINT to every live worker, up to grace for them to end, then
  // SIGKILL for the rest; all are reaped.
  void stopAll(std::chrono::milliseconds grace);

 private:
  std::map<std::int32_t, ChildProcess> m_children;
  int m_epollFd = -1;
};

// What addDownload gets from the Add/Edit URL dialog or the scripting command.
// Texts are empty when absent; switches 0 or 1.
struct DownloadRequest {
  std::int32_t fromDialog = 0;    // 1: the values were read from the dialog's gadgets
  std::int32_t startNow = 0;      // 1: "Download"; 0: "Add to list"
  std::int32_t profileIndex = 0;  // fromDialog 1: the profile chooser's position
  std::string profileName;        // fromDialog 0: looked up in ProfileNameTable
  std::string url;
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
  std::int32_t editMode = 0;  // 1: the new row replaces editedRow
  RowId editedRow = noRow;
  // From a browser: the page the URL was found on, and a private cookie file
  // (Netscape format) that the download then owns; both empty otherwise.
  std::string referer;
  std::string cookieFile;
  // A browser's name for the file, already a plain name: saved under it (or its free
  // variant, name.1 and so on) in the save directory.
  std::string fileName;
  // The download's own speed limit in bytes a second over all its segments (0: the
  // profile's), its expected checksum ("sha256:hex", empty: none) and whether to look
  // for one on the server.
  std::int32_t rateLimit = 0;
  std::string checksum;
  std::int32_t checksumLookup = 0;
};

enum class AddResult {
  added,           // the row is in the list (launched or waiting); the dialog closes
  refused,         // nothing added or removed (message shown); the dialog stays open
  unknownProfile,  // a script's request names no profile there is; nothing shown
};

// Given by openInitPort: PullvexInitP is open for the launch that follows.
struct InitPortTicket {};

struct LauncherOptions {
  // The worker program; empty: progDir()/worker/wget. Tests put a fake worker here.
  std::filesystem::path workerPath;
  // Written into new command lines by buildProfileCommandLine; empty: progDir().
  std::filesystem::path progDir;
  std::chrono::milliseconds handshakeTimeout = kDefaultHandshakeTimeout;
  // Segment workers are forked by a warm worker of the worker program (it runs from the
  // launcher's start), and spawned only while it is not there.
  bool warmWorker = false;
  // The warm worker's program; empty: workerPath.
  std::filesystem::path warmWorkerPath;
};

struct LaunchOutcome {
  bool started = false;                // the worker runs; its handshake may still be waiting
  std::int32_t workerPid = 0;          // the started worker, 0 when none
  std::string failure;                 // why not, for the log line ("" when started)
  std::string note;                    // a log line even when started (a segment count that fell back)
  std::vector<std::string> fileLines;  // what the start does with the download's file
};

// Engine wiring: the constructor sets engine.hooks and engine.workers to this launcher
// (and the destructor clears them), so report processing reaches the segment planner.
class WorkerLauncher final : public EngineHooks {
 public:
  explicit WorkerLauncher(Engine& engine, LauncherOptions options = {});
  ~WorkerLauncher() override;
  WorkerLauncher(const WorkerLauncher&) = delete;
  WorkerLauncher& operator=(const WorkerLauncher&) = delete;

  // A new download from the dialog's "Download"/"Add to list" or from the scripting
  // command DOWNLOAD. A script request while ProfileNameTable is empty is refused with
  // "Couldn't find any download profile!\nPlease go to Prefs->Download to create one.".
  AddResult addDownload(const DownloadRequest& request);
  // The Start command on the selected row. 1 when nothing was done (no row selected,
  // or it runs); else 0. An entry without a command line is left alone; a segment row
  // is restarted with its byte range as restartSegment does.
  int startSelectedDownload();
  // The same for any row; the visible log follows only when it is the selected one.
  int startDownload(RowId row);

  // Makes sure PullvexInitP is open for a launch (it stays open while any handshake
  // waits); on failure shows "Could not create message port!\nPlease report this to
  // the author!" and gives nothing.
  [[nodiscard]] std::optional<InitPortTicket> openInitPort();
  // Starts entry.commandLine as a plain download or a probe (by entry.segmented) and
  // expects its handshake. Sets running, finished, workerTask, segMode and segCount;
  // when the worker cannot be started, state 2 and running 0, the reason in the
  // outcome, an error window. A handshake that fails later leaves the row whose
  // workerTask is the worker's pid failed the same way.
  LaunchOutcome launchWorker(DownloadEntry& entry, InitPortTicket initPort);
  // Starts commandLine and expects the worker's init message, to be answered with
  // answer when it comes. The building block of launchWorker and of the segment
  // starts; shows no window.
  LaunchOutcome spawnWorker(const WorkerCommand& command, const HandshakeAnswer& answer);
  // The worker of segment index of the download downloadId starts from the event loop,
  // a few milliseconds' worth of starts at a time, so that 999 of them never hold it;
  // the spawns themselves run on threads of the launcher's own, a few at a time, and
  // the loop adopts each worker when its spawn is done. The segment's row must exist,
  // running and without a worker.
  void queueSegmentStart(std::int32_t downloadId, std::int32_t index);
  // Queued or being spawned.
  [[nodiscard]] std::size_t queuedSegmentStarts() const { return m_segmentStarts.size() + m_spawnPool.inFlight(); }
  // A segment's worker did not start or hand-shake: its row fails with reason, one
  // error window per download and run, and its parent settles.
  void failSegmentStart(RowId row, const std::string& reason);
  // A new run of the download's segments: its next start failure shows its window.
  void forgetStartFailures(std::int32_t downloadId) { m_startFailureShown.erase(downloadId); }
  // Every segment of the download has succeeded and its workers are about to end: the
  // join runs once they have been reaped, or after kJoinWait when one does not end.
  // timeText is the last segment's Time.
  void joinWhenWorkersEnded(std::int32_t downloadId, std::string timeText);
  [[nodiscard]] bool joinWaits(std::int32_t downloadId) const { return m_joinsWaiting.count(downloadId) != 0; }
  // At the quit, once the workers are stopped: the joins that still wait run now, and
  // the running ones end, so no download that has all its bytes is left in blocks.
  void joinWaitingDownloads();
  // Runs the join on a thread of its own; the loop (handleHandshakes) hands its outcome
  // to endJoin. attempt counts from 1.
  void runJoin(std::int32_t downloadId, JoinRequest request, int attempt);
  [[nodiscard]] bool joinRuns(std::int32_t downloadId) const { return m_joinsRunning.count(downloadId) != 0; }
  // A join waits for its workers or runs.
  [[nodiscard]] bool joinsPending() const { return !m_joinsRunning.empty() || !m_joinsWaiting.empty(); }

  // EngineHooks: called by report processing.
  void planSegments(Engine& engine, DownloadEntry& parent, std::string_view lengthText) override;
  void completeSegment(Engine& engine, DownloadEntry& segment, DownloadEntry& parent) override;
  void segmentLengthReported(Engine& engine, DownloadEntry& segment, DownloadEntry& parent,
                             std::int64_t length) override;
  void segmentSpeedReported(Engine& engine, DownloadEntry& segment, DownloadEntry& parent) override;
  void runUserCommand(const std::string& commandText, const FinishedDownload& download) override;

  // Event loop: when registry().pollFd() is readable, call handleEndedWorkers. It
  // reaps the ended workers; one whose entry still runs (no final report came) leaves
  // that entry failed with a log line. Pending reports are processed first, so a final
  // report sent just before the end is never mistaken for a lost worker. A split
  // download left with no running segment then leaves the working state.
  void handleEndedWorkers();
  // Event loop: when handshakePollFd() is readable, call handleHandshakes. It answers
  // the init messages that have arrived, fails the handshakes that are overdue, and
  // starts the next slice of queued segment workers (the fd stays readable while
  // more are queued). Never blocks.
  [[nodiscard]] int handshakePollFd() const { return m_handshakes.pollFd(); }
  void handleHandshakes();
  [[nodiscard]] const InitHandshakes& handshakes() const { return m_handshakes; }
  void setReportPort(ReportPort* port) { m_reportPort = port; }

  // Sends the running workers their shares of the speed limits where they changed:
  // called after a change of a limit, and once a second for whatever else moved.
  void reshareRates();
  [[nodiscard]] const RateGovernor& rates() const { return m_rates; }

  [[nodiscard]] WorkerRegistry& registry() { return m_registry; }
  // The warm worker's pid (0 while none runs) and how many segment workers it started.
  [[nodiscard]] std::int32_t warmWorkerPid() const { return m_spawnPool.warmPid(); }
  [[nodiscard]] std::uint64_t warmStarts() const { return m_spawnPool.warmStarts(); }
  [[nodiscard]] Engine& engine() { return m_engine; }
  [[nodiscard]] const std::filesystem::path& workerPath() const { return m_workerPath; }
  [[nodiscard]] const std::filesystem::path& progDir() const { return m_progDir; }
  [[nodiscard]] std::chrono::milliseconds handshakeTimeout() const { return m_handshakeTimeout; }

 private:
  // A segmented download's own target (its savedFile): the free name a plain download
  // would get, taken by no other row, so block and joined names are never shared.
  void chooseSegmentTarget(DownloadEntry& entry, const WorkerCommand& command);
  // Edit of a running row: its workers stop as Delete stops them. With waitForWorker,
  // its worker has ended (its reports taken) when this returns, or been killed.
  void stopEditedRow(RowId row, bool waitForWorker);
  // Edit that keeps the URL and the file's name: the new row takes over the old one's
  // own partial file, to continue it.
  void keepEditedRowsFile(DownloadEntry& templ, RowId editedRow);
  // Start on a split download: its unfinished segments start again with their ranges.
  // False when none is left to wait for.
  bool resumeSegments(RowId row, DownloadEntry& parent);
  void handshakeSettled(std::int32_t pid, const std::string& failure);
  void failStart(RowId row, std::int32_t pid, const std::string& reason);
  void startQueuedSegments();
  void pollHandshakes();
  void startQueuedSegment(std::int32_t downloadId, std::int32_t index);
  [[nodiscard]] std::size_t startsInFlight() const;
  // Why command cannot start a worker; empty when it can.
  [[nodiscard]] std::string commandFailure(const WorkerCommand& command);
  // A spawned worker joins the registry and its handshake is expected.
  LaunchOutcome adoptWorker(PlatformResult<ChildProcess> spawned, const HandshakeAnswer& answer);

  struct SegmentStart {
    std::int32_t downloadId = 0;
    std::int32_t index = 0;
  };
  struct SegmentSpawn {
    SegmentStart segment;
    HandshakeAnswer answer;
  };
  void takeSpawnedSegments();
  void runDueJoins();
  void armJoinTimer();
  // Hands the outcomes of the ended joins to endJoin; with wait, waits for every one.
  void collectJoins(bool wait);
  void adoptSegmentWorker(const SegmentSpawn& spawn, PlatformResult<ChildProcess> spawned);

  Engine& m_engine;
  std::filesystem::path m_workerPath;
  std::filesystem::path m_progDir;
  std::chrono::milliseconds m_handshakeTimeout;
  WorkerRegistry m_registry;
  InitHandshakes m_handshakes;
  RateGovernor m_rates;
  bool m_ratesChanged = false;  // a worker has shaken hands since the last reshare
  std::deque<SegmentStart> m_segmentStarts;
  std::set<std::int32_t> m_startFailureShown;  // download ids
  ReportPort* m_reportPort = nullptr;
  // Destroyed before the registry and the handshakes: a worker still being spawned is
  // killed by the pool.
  SpawnPool m_spawnPool;
  std::map<std::uint64_t, SegmentSpawn> m_spawning;  // by ticket
  std::uint64_t m_nextSpawnTicket = 1;
  struct WaitingJoin {
    std::string timeText;
    std::chrono::steady_clock::time_point deadline;
  };
  std::map<std::int32_t, WaitingJoin> m_joinsWaiting;  // by download id
  int m_joinTimerFd = -1;
  struct RunningJoin;
  std::map<std::int32_t, std::unique_ptr<RunningJoin>> m_joinsRunning;  // by download id
  int m_joinDoneFd = -1;
};

// Marks the entry of row failed because its worker is gone without a final report:
// state 2, running 0, finished 1, Info "Download failed", and a log line with the
// reason. Nothing happens when the entry no longer runs or is served by another worker
// (workerPid 0 matches any). Used by the registry's reaping and the report port.
void markWorkerLost(Engine& engine, RowId row, std::int32_t workerPid, std::string_view reason);

// The running row (either level) whose worker has this pid; noRow when none.
[[nodiscard]] RowId rowOfWorker(Engine& engine, std::int32_t workerPid);

// Appends a log line to the entry of row, following the visible log list when the row
// is selected.
void appendRowLog(Engine& engine, RowId row, std::string_view line);

}  // namespace pullvex
