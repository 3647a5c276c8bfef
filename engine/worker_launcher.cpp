// SPDX-License-Identifier: GPL-3.0-or-later
// The launch of one worker and its init handshake, the end of workers, and the hooks
// that report processing calls.
#include "engine/worker_launcher.h"

#include <poll.h>
#include <sys/socket.h>

#include "core/download_entry.h"
#include "core/error_reporter.h"
#include "core/message_table.h"
#include "engine/engine_texts.h"
#include "engine/report_port.h"
#include "engine/report_processing.h"
#include "engine/segments.h"
#include "platform/paths.h"
#include "profiles/command_line.h"

namespace pullvex {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMsgCouldNotCreatePort = 0;
constexpr int kMsgDownloadFailed = 225;

std::int32_t peerPid(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return 0;
    return credentials.pid;
}

std::string statusText(const MessageTable& messages, const ExitStatus& status) {
    if (status.exited) return messages.text(engineText::exitCode) + std::to_string(status.exitCode);
    if (status.signalNumber != 0) return messages.text(engineText::killedBySignal) + std::to_string(status.signalNumber);
    return messages.text(engineText::reapedElsewhere);
}

std::string secondsText(const MessageTable& messages, std::chrono::milliseconds timeout) {
    const auto tenths = timeout.count() / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
    return text + messages.text(tenths == 10 ? engineText::oneSecond : engineText::seconds);
}

std::int64_t millisecondsLeft(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

void applyAnswer(WorkerInitMessage& message, const HandshakeAnswer& answer) {
    message.downloadId = static_cast<std::uint32_t>(answer.downloadId);
    if (answer.mode) {
        message.mode = *answer.mode;
        if (*answer.mode == kModeSegment) {
            message.rangeFirst = answer.rangeFirst;
            message.rangeLast = answer.rangeLast;
            message.segmentIndex = answer.segmentIndex;
        }
    }
    if (answer.proxyText) message.proxyText = *answer.proxyText;
}

// Waits for the init message of child on initPort and answers it. "" on success, else
// why not. Connections of other processes are closed unanswered: the handshake belongs
// to the worker that was just started.
std::string awaitInit(const MessageTable& messages, ChildProcess& child, PortServer& initPort,
                      const HandshakeAnswer& answer, Clock::time_point deadline, std::chrono::milliseconds timeout) {
    const std::string noAnswer = messages.text(engineText::noInitMessageWithin) + secondsText(messages, timeout);
    const auto endedEarly = [&](const ExitStatus& status) {
        return messages.text(engineText::endedBeforeHandshake) + statusText(messages, status) + ")";
    };
    for (;;) {
        const std::int64_t left = millisecondsLeft(deadline);
        if (left <= 0) return noAnswer;
        pollfd fds[2] = {{initPort.fd(), POLLIN, 0}, {child.pidfd(), POLLIN, 0}};
        const int ready = ::poll(fds, child.pidfd() >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return messages.text(engineText::cannotWaitForWorker);
        if (ready <= 0) continue;
        if (fds[1].revents != 0) {
            if (auto status = child.tryReap()) return endedEarly(*status);
        }
        if (fds[0].revents == 0) continue;
        std::optional<PortConnection> connection = initPort.accept();
        if (!connection) continue;
        if (peerPid(connection->fd()) != child.pid()) continue;

        const std::int64_t receiveLeft = std::max<std::int64_t>(millisecondsLeft(deadline), 1);
        ReceiveResult received = connection->receive(std::chrono::milliseconds(receiveLeft));
        if (received.status == ReceiveStatus::TimedOut) return noAnswer;
        if (!received.hasPacket()) {
            if (auto status = child.waitForExit(std::chrono::milliseconds(200))) return endedEarly(*status);
            return messages.text(engineText::closedHandshake);
        }
        std::optional<WorkerInitMessage> message = decodeInitMessage(received.packet);
        if (!message) return messages.text(engineText::initMessageMalformed);
        applyAnswer(*message, answer);
        const std::int64_t sendLeft = std::max<std::int64_t>(millisecondsLeft(deadline), 1000);
        if (!connection->send(encodeInitMessage(*message), std::chrono::milliseconds(sendLeft)))
            return messages.text(engineText::answerNotTaken);
        return {};
    }
}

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
    : m_engine(engine),
      m_workerPath(std::move(options.workerPath)),
      m_progDir(std::move(options.progDir)),
      m_handshakeTimeout(options.handshakeTimeout) {
    if (m_progDir.empty()) m_progDir = pullvex::progDir();
    if (m_workerPath.empty()) m_workerPath = m_progDir / "worker" / "wget";
    m_engine.hooks = this;
    m_engine.workers = &m_registry;
}

WorkerLauncher::~WorkerLauncher() {
    if (m_engine.hooks == this) m_engine.hooks = nullptr;
    if (m_engine.workers == &m_registry) m_engine.workers = nullptr;
}

std::optional<PortServer> WorkerLauncher::openInitPort() {
    PlatformResult<PortServer> port = PortServer::open(kInitPortName);
    if (!port) {
        m_engine.errors.showErrorWindow(m_engine.messages.text(kMsgCouldNotCreatePort));
        return std::nullopt;
    }
    return std::move(port).value();
}

LaunchOutcome WorkerLauncher::spawnAndHandshake(const std::string& commandLine, PortServer& initPort,
                                                const HandshakeAnswer& answer) {
    LaunchOutcome outcome;
    const std::vector<std::string> words = splitCommandLine(commandLine);
    if (words.empty()) {
        outcome.failure = m_engine.messages.text(engineText::noCommandLine);
        return outcome;
    }
    // The first word is the worker path as stored; the launcher's own worker runs.
    std::vector<std::string> arguments(words.begin() + 1, words.end());
    for (const std::string& argument : arguments) {
        if (argument.find('\0') != std::string::npos) {
            outcome.failure = m_engine.messages.text(engineText::commandLineHoldsNul);
            return outcome;
        }
    }
    const std::string program = m_workerPath.string();
    PlatformResult<ChildProcess> spawned = spawnProcess(program, {program, "--pullvex-args-fd=3"}, arguments);
    if (!spawned) {
        outcome.failure = m_engine.messages.text(engineText::workerNotStarted) + program + ": " +
                          spawned.error().message + ")";
        return outcome;
    }
    ChildProcess child = std::move(spawned).value();
    const std::string failure = awaitInit(m_engine.messages, child, initPort, answer, Clock::now() + m_handshakeTimeout,
                                          m_handshakeTimeout);
    if (!failure.empty()) {
        (void)child.kill();
        (void)child.waitForExit(std::chrono::seconds(2));
        if (!child.reaped()) m_registry.add(std::move(child));  // reaped later, never left a zombie
        outcome.failure = failure;
        return outcome;
    }
    outcome.started = true;
    outcome.workerPid = child.pid();
    m_registry.add(std::move(child));
    return outcome;
}

LaunchOutcome WorkerLauncher::launchWorker(DownloadEntry& entry, PortServer& initPort) {
    ++m_engine.runningWorkers;
    std::string plainNote;
    if (entry.segmented == 1 && entry.useInputFile == 1) {
        // An entry of an older list that still asks for segments.
        entry.segmented = 0;
        plainNote = m_engine.messages.text(engineText::inputFileNotSegmented);
    }
    HandshakeAnswer answer;
    answer.downloadId = entry.downloadId;
    if (entry.isUpdateCheck == 0) answer.proxyText = entry.proxyText;
    if (entry.segmented == 1) {
        answer.mode = kModeProbe;
        chooseSegmentTarget(entry);
    }

    LaunchOutcome outcome = spawnAndHandshake(
        entry.segmented == 1 ? segmentCommandLine(entry) : entry.commandLine, initPort, answer);
    if (!outcome.started) {
        --m_engine.runningWorkers;
        entry.running = 0;
        entry.finished = 1;
        entry.state = stateFailed;
        entry.workerTask = 0;
        entry.infoText = m_engine.messages.text(kMsgDownloadFailed);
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

void WorkerLauncher::chooseSegmentTarget(DownloadEntry& entry) {
    const std::optional<std::int32_t> count = parseSegmentCount(entry.segCountText);
    entry.savedFile = freeSegmentTarget(m_engine, &entry, plainTargetOf(entry.commandLine), count.value_or(1));
}

void WorkerLauncher::planSegments(Engine&, DownloadEntry& parent, std::string_view lengthText) {
    pullvex::planSegments(*this, parent, lengthText);
}

void WorkerLauncher::completeSegment(Engine&, DownloadEntry& segment, DownloadEntry& parent) {
    pullvex::completeSegment(*this, segment, parent);
}

void WorkerLauncher::runUserCommand(const std::string& commandText, const FinishedDownload& download) {
    // A failure to start is not reported.
    (void)runShellCommand(commandText, {{"PULLVEX_FILE", download.file},
                                        {"PULLVEX_URL", download.url},
                                        {"PULLVEX_SEGMENT", download.segment}});
}

void WorkerLauncher::handleEndedWorkers() {
    // A final report that the worker sent just before it ended is processed first.
    if (m_reportPort) m_reportPort->drain();
    const std::vector<WorkerRegistry::Ended> ended = m_registry.reapEnded();
    for (const WorkerRegistry::Ended& worker : ended) {
        const RowId row = findRowByWorker(m_engine, worker.pid);
        if (row == noRow) continue;
        markWorkerLost(m_engine, row, worker.pid,
                       m_engine.messages.text(engineText::endedWithoutFinalReport) +
                           statusText(m_engine.messages, worker.status) + ")");
    }
    // A segment that failed, was stopped or was deleted has just lost its worker.
    if (!ended.empty()) settleIdleParents(m_engine);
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
    setColumn(engine, target, *entry, &DownloadEntry::infoText, engine.messages.text(kMsgDownloadFailed), true);
    appendLogLine(engine, *entry, reason, target.shown != 0);
    engine.list.notifyRowChanged(row);
}

RowId rowOfWorker(Engine& engine, std::int32_t workerPid) { return findRowByWorker(engine, workerPid); }

void appendRowLog(Engine& engine, RowId row, std::string_view line) {
    DownloadEntry* entry = engine.list.entry(row);
    if (!entry) return;
    appendLogLine(engine, *entry, line, engine.list.activeRow() == row);
}

}  // namespace pullvex
