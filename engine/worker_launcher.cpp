// SPDX-License-Identifier: GPL-3.0-or-later
// The launch of one worker and its init handshake, the end of workers, and the hooks
// that report processing calls.
#include "engine/worker_launcher.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "core/download_entry.h"
#include "core/error_reporter.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/engine_texts.h"
#include "engine/job_files.h"
#include "engine/own_file.h"
#include "engine/segment_texts.h"
#include "engine/report_port.h"
#include "engine/report_processing.h"
#include "engine/segments.h"
#include "platform/paths.h"
#include "platform/step_trace.h"
#include "profiles/command_line.h"

namespace pullvex {
namespace {

using Clock = std::chrono::steady_clock;

std::string statusText(const MessageTable& messages, const ExitStatus& status) {
  if (status.exited) return messages.text(engineText::exitCode) + std::to_string(status.exitCode);
  if (status.signalNumber != 0) return messages.text(engineText::killedBySignal) + std::to_string(status.signalNumber);
  return messages.text(engineText::reapedElsewhere);
}

// One slice of queued segment starts: long enough to start a few dozen workers, short
// enough that the window repaints and takes input in between.
constexpr std::chrono::milliseconds kSegmentStartSlice{4};
// Segment workers spawned at the same time: enough that the spawns' waits for a CPU
// overlap, few enough that a stopped download has little to take back.
constexpr std::size_t kSpawnThreads = 4;
constexpr std::size_t kSpawnsInFlight = 16;
// A fork by the warm worker costs a fraction of a spawn and no thread here waits for it.
constexpr std::size_t kWarmStartsInFlight = 64;

RowId findRowByWorker(Engine& engine, std::int32_t pid) {
  RowId found = noRow;
  if (pid <= 0) return found;
  engine.list.forEachRow([&](RowId row, DownloadEntry& entry) {
    if (found == noRow && entry.workerTask == pid && entry.running == 1 && entry.finished == 0) found = row;
  });
  return found;
}

ReportTarget targetOfRow(Engine& engine, RowId row) {
  ReportTarget target;
  target.entry = engine.list.entry(row);
  target.row = row;
  const RowId parentRow = engine.list.parentOf(row);
  if (parentRow != noRow) {
    target.parent = engine.list.entry(parentRow);
    target.parentRow = parentRow;
  }
  if (engine.list.activeRow() == row) target.shown = parentRow == noRow ? 1 : 2;
  return target;
}

}  // namespace

WorkerLauncher::WorkerLauncher(Engine& engine, LauncherOptions options)
    : m_engine(engine), m_workerPath(std::move(options.workerPath)), m_progDir(std::move(options.progDir)),
      m_handshakeTimeout(options.handshakeTimeout),
      m_handshakes([this](std::int32_t pid, const std::string& failure) { handshakeSettled(pid, failure); },
                   options.handshakeTimeout, engine.messages),
      m_spawnPool(kSpawnThreads), m_joinTimerFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)),
      m_joinDoneFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  m_handshakes.watchAlso(m_spawnPool.pollFd());
  m_handshakes.watchAlso(m_joinTimerFd);
  m_handshakes.watchAlso(m_joinDoneFd);
  if (m_progDir.empty()) m_progDir = pullvex::progDir();
  if (m_workerPath.empty()) m_workerPath = m_progDir / "worker" / "wget";
  if (options.warmWorker) {
    const std::filesystem::path warm = options.warmWorkerPath.empty() ? m_workerPath : options.warmWorkerPath;
    m_spawnPool.useWarmWorker(warm.string(), m_workerPath.string());
  }
  m_engine.hooks = this;
  m_engine.workers = &m_registry;
}

struct WorkerLauncher::RunningJoin {
  JoinRequest request;
  int attempt = 1;
  JoinOutcome outcome;
  std::atomic<bool> done{false};
  std::thread thread;
};

WorkerLauncher::~WorkerLauncher() {
  // A join still copying finishes its files; its row is not told any more.
  for (auto& [downloadId, join] : m_joinsRunning) join->thread.join();
  for (const int fd : {m_joinTimerFd, m_joinDoneFd}) {
    if (fd >= 0) ::close(fd);
  }
  if (m_engine.hooks == this) m_engine.hooks = nullptr;
  if (m_engine.workers == &m_registry) m_engine.workers = nullptr;
}

std::optional<InitPortTicket> WorkerLauncher::openInitPort() {
  if (!m_handshakes.openPort()) {
    m_engine.errors.showErrorWindow(m_engine.messages.text(msg::couldNotCreateMessage));
    return std::nullopt;
  }
  m_handshakes.wake();  // a port that no launch takes is closed again by the loop
  return InitPortTicket{};
}

std::string WorkerLauncher::commandFailure(const WorkerCommand& command) {
  if (command.empty) return m_engine.messages.text(engineText::noCommandLine);
  for (const std::string& argument : command.arguments) {
    if (argument.find('\0') != std::string::npos) return m_engine.messages.text(engineText::commandLineHoldsNul);
  }
  if (!m_handshakes.openPort()) return m_engine.messages.text(msg::couldNotCreateMessage);
  return {};
}

LaunchOutcome WorkerLauncher::spawnWorker(const WorkerCommand& command, const HandshakeAnswer& answer) {
  LaunchOutcome outcome;
  outcome.failure = commandFailure(command);
  if (!outcome.failure.empty()) return outcome;
  // The stored worker path is not used; the launcher's own worker runs.
  const std::string program = m_workerPath.string();
  return adoptWorker(spawnProcess(program, {program, "--pullvex-args-fd=3"}, command.arguments), answer);
}

LaunchOutcome WorkerLauncher::adoptWorker(PlatformResult<ChildProcess> spawned, const HandshakeAnswer& answer) {
  LaunchOutcome outcome;
  const std::string program = m_workerPath.string();
  if (!spawned) {
    outcome.failure =
      m_engine.messages.text(engineText::workerNotStarted) + program + ": " + spawned.error().message + ")";
    return outcome;
  }
  ChildProcess child = std::move(spawned).value();
  if (child.pidfd() < 0) {
    // No descriptor left to watch it by (EMFILE): a worker whose end would go
    // unnoticed is not let run.
    (void)child.kill();
    m_registry.add(std::move(child));  // reaped with the next ended worker
    outcome.failure = m_engine.messages.text(engineText::workerNotStarted) +
                      m_engine.messages.text(segmentText::noFdToWatchWorker) + ")";
    return outcome;
  }
  outcome.started = true;
  outcome.workerPid = child.pid();
  traceStep("spawn", child.pid(), answer.mode.value_or(-1));
  m_handshakes.expect(child.pid(), answer);
  m_registry.add(std::move(child));
  return outcome;
}

LaunchOutcome WorkerLauncher::launchWorker(DownloadEntry& entry, InitPortTicket) {
  ++m_engine.runningWorkers;
  entry.failReason.clear();
  std::string plainNote;
  if (entry.segmented == 1 && entry.useInputFile == 1) {
    // An entry of an older list that still asks for segments.
    entry.segmented = 0;
    plainNote = m_engine.messages.text(engineText::inputFileNotSegmented);
  }
  HandshakeAnswer answer;
  answer.downloadId = entry.downloadId;
  if (entry.isUpdateCheck == 0) answer.proxyText = entry.proxyText;
  // Taken apart once: the same options name the target and start the worker.
  WorkerCommand command = workerCommandOf(entry.commandLine);
  if (entry.isUpdateCheck == 0) startJobRun(entry, command.options, m_engine.locale.groupSeparator);
  std::vector<std::string> fileLines;
  if (entry.segmented == 0 && entry.isUpdateCheck == 0)
    fileLines = prepareOwnFileRun(entry, command, m_engine.messages, m_engine.locale.groupSeparator);
  if (entry.segmented == 1) {
    answer.mode = kModeProbe;
    entry.segValidator.clear();  // the new probe finds the file's version anew
    chooseSegmentTarget(entry, command);
    if (!entry.savedFile.empty()) command.arguments.insert(command.arguments.end(), {"-O", entry.savedFile});
    // A worker that can keeps the probe's answer as segment 0's block (it says so with
    // 902 before the length); with a target of its own only.
    if (!entry.savedFile.empty()) answer.rangeFirst = 1;
    entry.segProbeKeepsBlock = 0;
    entry.segRestToPlan = 0;
  }

  LaunchOutcome outcome = spawnWorker(command, answer);
  outcome.fileLines = std::move(fileLines);
  if (!outcome.started) {
    --m_engine.runningWorkers;
    entry.running = 0;
    entry.finished = 1;
    entry.state = stateFailed;
    entry.workerTask = 0;
    setEntryText(entry, &DownloadEntry::infoText, m_engine.messages.text(msg::downloadFailed),
                 m_engine.settings.cutLongStrings != 0);
    m_engine.errors.showErrorWindow(m_engine.messages.text(engineText::couldNotStartWorker) + outcome.failure);
    return outcome;
  }
  entry.running = 1;
  entry.finished = 0;
  entry.workerTask = outcome.workerPid;
  if (entry.segmented == 1) {
    entry.segMode = segModeProbe;
    const std::optional<std::int32_t> count = parseSegmentCount(entry.segCountText);
    entry.segCount = count.value_or(1);
    if (!count)
      outcome.note = m_engine.messages.text(engineText::segmentCountTextInvalid) + entry.segCountText +
                     m_engine.messages.text(engineText::segmentCountTextInvalidEnd);
  } else {
    entry.segMode = segModePlain;
    outcome.note = plainNote;
  }
  return outcome;
}

void WorkerLauncher::chooseSegmentTarget(DownloadEntry& entry, const WorkerCommand& command) {
  const std::optional<std::int32_t> count = parseSegmentCount(entry.segCountText);
  const std::string wanted = command.options ? plainTargetOf(*command.options) : std::string();
  entry.savedFile = freeSegmentTarget(m_engine, &entry, wanted, count.value_or(1));
}

void WorkerLauncher::planSegments(Engine&, DownloadEntry& parent, std::string_view lengthText) {
  pullvex::planSegments(*this, parent, lengthText);
}

void WorkerLauncher::completeSegment(Engine&, DownloadEntry& segment, DownloadEntry& parent) {
  pullvex::completeSegment(*this, segment, parent);
}

void WorkerLauncher::segmentLengthReported(Engine&, DownloadEntry& segment, DownloadEntry& parent,
                                           std::int64_t length) {
  segmentLengthTaken(*this, segment, parent, length);
}

void WorkerLauncher::segmentSpeedReported(Engine&, DownloadEntry& segment, DownloadEntry& parent) {
  measureSegmentPace(m_engine, segment);
  if (parent.segSplitSlots > 0) offerSplitSlot(*this, segment, parent);
}

void WorkerLauncher::runUserCommand(const std::string& commandText, const FinishedDownload& download) {
  // A failure to start is not reported.
  (void)runShellCommand(
    commandText,
    {{"PULLVEX_FILE", download.file}, {"PULLVEX_URL", download.url}, {"PULLVEX_SEGMENT", download.segment}});
}

void WorkerLauncher::handleEndedWorkers() {
  // A final report that the worker sent just before it ended is processed first, and
  // so is an init message.
  pollHandshakes();
  if (m_reportPort) m_reportPort->drain();
  const std::vector<WorkerRegistry::Ended> ended = m_registry.reapEnded();
  traceStep("reaped", static_cast<std::int64_t>(ended.size()));
  for (const WorkerRegistry::Ended& worker : ended) {
    if (m_handshakes.waitsFor(worker.pid)) {
      m_handshakes.workerEnded(worker.pid, m_engine.messages.text(engineText::endedBeforeHandshake) +
                                             statusText(m_engine.messages, worker.status) + ")");
      continue;
    }
    const RowId row = findRowByWorker(m_engine, worker.pid);
    if (row == noRow) continue;
    markWorkerLost(m_engine, row, worker.pid,
                   m_engine.messages.text(engineText::endedWithoutFinalReport) +
                     statusText(m_engine.messages, worker.status) + ")");
  }
  // A segment that failed, was stopped or was deleted has just lost its worker.
  if (!ended.empty()) settleIdleParents(m_engine);
  if (!ended.empty()) runDueJoins();
  if (!ended.empty()) reshareRates();
  if (m_engine.workerEnds == nullptr) return;
  for (const WorkerRegistry::Ended& worker : ended)
    m_engine.workerEnds->workerEnded(worker.pid, worker.status.exited ? worker.status.exitCode : -1);
}

void WorkerLauncher::handleHandshakes() {
  collectJoins(false);
  runDueJoins();
  takeSpawnedSegments();
  pollHandshakes();
  startQueuedSegments();
}

void WorkerLauncher::pollHandshakes() {
  m_handshakes.handleReady();
  if (m_ratesChanged) reshareRates();
  // handleReady took the wake-up; the queue still wants the loop back unless the
  // spawns in flight are all it may have (their results wake the loop).
  if (!m_segmentStarts.empty() && m_spawnPool.inFlight() < startsInFlight()) m_handshakes.wake();
}

void WorkerLauncher::joinWhenWorkersEnded(std::int32_t downloadId, std::string timeText) {
  m_joinsWaiting.insert_or_assign(downloadId,
                                  WaitingJoin{std::move(timeText), std::chrono::steady_clock::now() + kJoinWait});
  armJoinTimer();
}

void WorkerLauncher::joinWaitingDownloads() {
  const auto now = std::chrono::steady_clock::now();
  for (auto& [downloadId, join] : m_joinsWaiting) join.deadline = now;
  runDueJoins();
  while (!m_joinsRunning.empty()) collectJoins(true);
}

void WorkerLauncher::runJoin(std::int32_t downloadId, JoinRequest request, int attempt) {
  auto join = std::make_unique<RunningJoin>();
  join->request = std::move(request);
  join->attempt = attempt;
  RunningJoin* running = join.get();
  const int doneFd = m_joinDoneFd;
  join->thread = std::thread([running, doneFd] {
    running->outcome = joinBlocks(running->request);
    running->done = true;
    const std::uint64_t one = 1;
    if (doneFd >= 0) (void)!::write(doneFd, &one, sizeof one);
  });
  m_joinsRunning.insert_or_assign(downloadId, std::move(join));
}

void WorkerLauncher::collectJoins(bool wait) {
  if (m_joinsRunning.empty()) return;
  std::uint64_t count = 0;
  if (m_joinDoneFd >= 0) (void)!::read(m_joinDoneFd, &count, sizeof count);
  std::vector<std::pair<std::int32_t, std::unique_ptr<RunningJoin>>> ended;
  for (auto it = m_joinsRunning.begin(); it != m_joinsRunning.end();) {
    if (!wait && !it->second->done) {
      ++it;
      continue;
    }
    it->second->thread.join();
    ended.emplace_back(it->first, std::move(it->second));
    it = m_joinsRunning.erase(it);
  }
  for (auto& [downloadId, join] : ended) {
    const RowId row = m_engine.list.findByDownloadId(downloadId);
    DownloadEntry* parent = m_engine.list.entry(row);
    // Deleted meanwhile: the file is there, no row is left to show it.
    if (parent && parent->finished == 0 && parent->segMode == segModeSplit)
      endJoin(*this, *parent, row, std::move(join->request), join->outcome, join->attempt);
  }
}

void WorkerLauncher::runDueJoins() {
  if (m_joinsWaiting.empty()) return;
  std::uint64_t expirations = 0;
  if (m_joinTimerFd >= 0) (void)!::read(m_joinTimerFd, &expirations, sizeof expirations);
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::pair<std::int32_t, std::string>> due;
  for (auto it = m_joinsWaiting.begin(); it != m_joinsWaiting.end();) {
    DownloadEntry* parent = m_engine.list.entry(m_engine.list.findByDownloadId(it->first));
    // Deleted or started anew meanwhile: nothing to join.
    const bool gone = !parent || parent->finished != 0 || parent->segMode != segModeSplit || joinRuns(it->first);
    if (!gone && segmentWorkerAlive(m_engine, *parent) && now < it->second.deadline) {
      ++it;
      continue;
    }
    if (!gone) due.emplace_back(it->first, std::move(it->second.timeText));
    it = m_joinsWaiting.erase(it);
  }
  for (const auto& [downloadId, timeText] : due) {
    const RowId row = m_engine.list.findByDownloadId(downloadId);
    if (DownloadEntry* parent = m_engine.list.entry(row)) joinFinishedDownload(*this, *parent, row, timeText);
  }
  armJoinTimer();
}

void WorkerLauncher::armJoinTimer() {
  if (m_joinTimerFd < 0) return;
  itimerspec when{};
  if (!m_joinsWaiting.empty()) {
    auto earliest = std::chrono::steady_clock::time_point::max();
    for (const auto& [downloadId, join] : m_joinsWaiting) earliest = std::min(earliest, join.deadline);
    const auto left = std::max(std::chrono::nanoseconds(1), earliest - std::chrono::steady_clock::now());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    when.it_value.tv_sec = seconds.count();
    when.it_value.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count();
  }
  (void)::timerfd_settime(m_joinTimerFd, 0, &when, nullptr);
}

void WorkerLauncher::takeSpawnedSegments() {
  for (SpawnDone& done : m_spawnPool.takeDone()) {
    const auto found = m_spawning.find(done.ticket);
    if (found == m_spawning.end()) continue;
    const SegmentSpawn spawn = std::move(found->second);
    m_spawning.erase(found);
    adoptSegmentWorker(spawn, std::move(done.child));
  }
  // After the adoptions: a connection kept for a worker adopted just now is its own.
  m_handshakes.setPendingStarts(m_spawnPool.inFlight());
}

void WorkerLauncher::adoptSegmentWorker(const SegmentSpawn& spawn, PlatformResult<ChildProcess> spawned) {
  const RowId parentRow = m_engine.list.findByDownloadId(spawn.segment.downloadId);
  DownloadEntry* parent = m_engine.list.entry(parentRow);
  const RowId row = m_engine.list.findSegment(parentRow, spawn.segment.index);
  DownloadEntry* segment = m_engine.list.entry(row);
  const bool waiting = parent && segment && segment->running == 1 && segment->workerTask == 0;
  if (!waiting || parent->running != 1) {
    // Deleted, stopped or started otherwise while it was spawned.
    if (spawned) {
      const std::int32_t pid = spawned.value().pid();
      m_registry.add(std::move(spawned).value());
      (void)m_registry.kill(pid);  // reaped by the loop like any ended worker
    }
    if (waiting) stopQueuedSegment(m_engine, row, *segment);
    return;
  }
  const LaunchOutcome outcome = adoptWorker(std::move(spawned), spawn.answer);
  if (!outcome.started) {
    failSegmentStart(row, outcome.failure);
    return;
  }
  segment->workerTask = outcome.workerPid;
  parent->ensureSegmentTables().segWorkerTask[static_cast<std::size_t>(spawn.segment.index)] = outcome.workerPid;
}

void WorkerLauncher::reshareRates() {
  m_ratesChanged = false;
  m_rates.reshare(m_engine, m_registry, m_handshakes);
}

void WorkerLauncher::handshakeSettled(std::int32_t pid, const std::string& failure) {
  if (failure.empty()) {
    m_ratesChanged = true;  // the new worker's share, and its siblings' smaller ones
    return;
  }
  (void)m_registry.kill(pid);  // reaped by the loop like any ended worker
  const RowId row = findRowByWorker(m_engine, pid);
  if (row != noRow) failStart(row, pid, failure);  // else stopped or deleted meanwhile
}

void WorkerLauncher::failStart(RowId row, std::int32_t pid, const std::string& reason) {
  if (m_engine.list.parentOf(row) != noRow) {
    failSegmentStart(row, reason);
    return;
  }
  DownloadEntry* entry = m_engine.list.entry(row);
  if (!entry) return;
  markWorkerLost(m_engine, row, pid, reason);
  entry->workerTask = 0;
  m_engine.errors.showErrorWindow(m_engine.messages.text(engineText::couldNotStartWorker) + reason);
}

void WorkerLauncher::failSegmentStart(RowId row, const std::string& reason) {
  DownloadEntry* segment = m_engine.list.entry(row);
  if (!segment) return;
  markWorkerLost(m_engine, row, 0, reason);
  segment->workerTask = 0;
  // 999 segments that cannot start are one problem: one window per download and run.
  if (m_startFailureShown.insert(segment->segParentId).second)
    m_engine.errors.showErrorWindow(m_engine.messages.text(engineText::couldNotStartWorker) + reason);
  // No worker will end to tell the parent: it is settled now.
  settleIdleParents(m_engine);
}

void WorkerLauncher::queueSegmentStart(std::int32_t downloadId, std::int32_t index) {
  m_segmentStarts.push_back({downloadId, index});
  m_handshakes.holdPort(true);
  m_handshakes.wake();
}

void WorkerLauncher::startQueuedSegments() {
  const auto sliceEnd = std::chrono::steady_clock::now() + kSegmentStartSlice;
  bool sliceUsed = false;
  while (!m_segmentStarts.empty() && m_spawnPool.inFlight() < startsInFlight() && !sliceUsed) {
    const SegmentStart next = m_segmentStarts.front();
    m_segmentStarts.pop_front();
    startQueuedSegment(next.downloadId, next.index);
    sliceUsed = std::chrono::steady_clock::now() >= sliceEnd;
  }
  m_handshakes.setPendingStarts(m_spawnPool.inFlight());
  if (!m_segmentStarts.empty() && sliceUsed) m_handshakes.wake();
  if (!m_segmentStarts.empty() || m_spawnPool.inFlight() > 0) return;  // a spawn's result wakes the loop
  m_handshakes.holdPort(false);
  m_handshakes.handleReady();  // closes the port when no handshake waits either
}

std::size_t WorkerLauncher::startsInFlight() const {
  return m_spawnPool.warmPid() > 0 ? kWarmStartsInFlight : kSpawnsInFlight;
}

void WorkerLauncher::startQueuedSegment(std::int32_t downloadId, std::int32_t index) {
  const RowId parentRow = m_engine.list.findByDownloadId(downloadId);
  DownloadEntry* parent = m_engine.list.entry(parentRow);
  const RowId row = m_engine.list.findSegment(parentRow, index);
  DownloadEntry* segment = m_engine.list.entry(row);
  // Deleted, stopped or started otherwise while it waited in the queue.
  if (!parent || !segment || segment->running != 1 || segment->workerTask != 0) return;
  if (parent->running != 1) {
    stopQueuedSegment(m_engine, row, *segment);
    return;
  }
  WorkerCommand command = workerCommandOf(segment->commandLine);
  const std::string failure = commandFailure(command);
  if (!failure.empty()) {
    failSegmentStart(row, failure);
    return;
  }
  const std::uint64_t ticket = m_nextSpawnTicket++;
  m_spawning.emplace(ticket, SegmentSpawn{{downloadId, index}, segmentAnswer(*parent, *segment)});
  const std::string program = m_workerPath.string();
  m_spawnPool.submit({ticket, program, {program, "--pullvex-args-fd=3"}, std::move(command.arguments)});
}

void markWorkerLost(Engine& engine, RowId row, std::int32_t workerPid, std::string_view reason) {
  DownloadEntry* entry = engine.list.entry(row);
  if (!entry || entry->running != 1 || entry->finished != 0) return;
  if (workerPid != 0 && entry->workerTask != workerPid) return;
  // The probe of a split download ends once its segments run: that is its normal end.
  if (engine.list.parentOf(row) == noRow && entry->segMode == segModeSplit) return;
  if (engine.list.parentOf(row) == noRow) --engine.runningWorkers;
  entry->running = 0;
  entry->finished = 1;
  entry->state = stateFailed;
  const ReportTarget target = targetOfRow(engine, row);
  setColumn(engine, target, *entry, &DownloadEntry::infoText, engine.messages.text(msg::downloadFailed), true);
  appendLogLine(engine, *entry, reason, target.shown != 0);
  engine.list.notifyRowChanged(row);
  // No final report will come to run it: a lost worker is a failed download too.
  runCommandAfterDownload(engine, false, finishedDownload(*entry, target.parent));
}

RowId rowOfWorker(Engine& engine, std::int32_t workerPid) { return findRowByWorker(engine, workerPid); }

void appendRowLog(Engine& engine, RowId row, std::string_view line) {
  DownloadEntry* entry = engine.list.entry(row);
  if (!entry) return;
  appendLogLine(engine, *entry, line, engine.list.activeRow() == row);
}

}  // namespace pullvex
