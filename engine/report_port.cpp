// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report_port.h"

#include <array>
#include <chrono>
#include <utility>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/message_table.h"
#include "engine/engine_texts.h"
#include "engine/report_processing.h"
#include "engine/worker_launcher.h"
#include "platform/epoll_watch.h"

namespace pullvex {
namespace {

// Bounds one drain: a worker that reports without pause cannot hold the event loop.
// A worker waits for each reply, so one packet per ready connection and round is all
// there is; reading on to EAGAIN would cost a system call per report for nothing, as
// the level-triggered epoll names the connection again when more waits.
constexpr int kPacketsPerRound = 1;
constexpr int kDrainRounds = 16;
// And in time: with hundreds of workers reporting, 16 rounds of 256 ready connections
// held the window for tens of milliseconds. The clock is read after every so many
// connections, so a drain of a few always reads them all; a connection left ready is
// named again by the next drain.
constexpr std::chrono::microseconds kDrainBudget{3000};
constexpr int kConnectionsPerClockRead = 32;
constexpr int kPacketsAtShutdown = 32;
// A worker reads its reply before it sends again, so the reply always finds room; a
// peer whose buffer is full does not read its replies and is dropped, never waited for.
constexpr std::chrono::milliseconds kReplyTimeout{0};
constexpr std::int32_t kKindFailure = 998;
constexpr std::int32_t kKindSuccess = 999;

}  // namespace

PlatformResult<std::unique_ptr<ReportPort>> ReportPort::open(Engine& engine, ReportProcessor processor) {
  PlatformResult<PortServer> server = PortServer::open(kReportPortName, kMaxReportConnections);
  if (!server) return server.error();
  PlatformResult<EpollSet> watched = EpollSet::open(server.value().fd(), "Cannot watch the report port");
  if (!watched) return watched.error();
  if (!processor) processor = processWorkerReport;
  return std::unique_ptr<ReportPort>(
    new ReportPort(engine, std::move(processor), std::move(server).value(), std::move(watched).value()));
}

ReportPort::ReportPort(Engine& engine, ReportProcessor processor, PortServer server, EpollSet watched)
    : m_engine(engine), m_processor(std::move(processor)), m_server(std::move(server)), m_watched(std::move(watched)),
      m_packetBuffer(kMaxPacketSize) {}

ReportPort::~ReportPort() {
  replyAllUnprocessed();
  m_connections.clear();
  m_server.close();
}

void ReportPort::drain() {
  std::array<epoll_event, 256> events{};
  const auto deadline = std::chrono::steady_clock::now() + kDrainBudget;
  // A few rounds, so a connection accepted in one round is read in the next; the
  // bounds keep busy workers from holding the event loop.
  bool timeLeft = true;
  int handled = 0;
  for (int round = 0; round < kDrainRounds && timeLeft; ++round) {
    const int ready = m_watched.ready(events);
    if (ready <= 0) break;
    for (int i = 0; i < ready && timeLeft; ++i) {
      const int fd = events[static_cast<std::size_t>(i)].data.fd;
      if (fd == m_server.fd()) {
        acceptWaiting();
      } else {
        readConnection(fd, kPacketsPerRound, false);
      }
      if (++handled % kConnectionsPerClockRead == 0) timeLeft = std::chrono::steady_clock::now() < deadline;
    }
  }
  if (!m_processing) processQueue();
}

void ReportPort::acceptWaiting() {
  while (std::optional<PortConnection> accepted = m_server.accept()) {
    const int fd = accepted->fd();
    const std::int32_t peerPid = peerPidOf(fd);
    const bool foreign = m_engine.workers == nullptr || !m_engine.workers->contains(peerPid);
    if ((foreign && m_foreignConnections >= kMaxForeignReportConnections) || !m_watched.watch(fd)) {
      if (foreign) ++m_refusedForeign;
      m_server.connectionClosed();
      continue;  // closed with the connection
    }
    if (foreign) ++m_foreignConnections;
    Connection connection;
    connection.peerPid = peerPid;
    connection.foreign = foreign;
    connection.socket = std::move(*accepted);
    m_connections.insert_or_assign(fd, std::move(connection));
  }
}

void ReportPort::readConnection(int fd, int maxPackets, bool answerOnly) {
  const auto found = m_connections.find(fd);
  if (found == m_connections.end()) return;
  Connection& connection = found->second;
  for (int n = 0; n < maxPackets; ++n) {
    const ReceivedLength received = connection.socket.receiveInto(m_packetBuffer);
    switch (received.status) {
      case ReceiveStatus::WouldBlock:
      case ReceiveStatus::TimedOut:
        return;
      case ReceiveStatus::Closed:
      case ReceiveStatus::Failed:
        closeConnection(fd, true);
        return;
      case ReceiveStatus::TooLong:
        ++m_refusedPackets;
        closeConnection(fd, false);
        return;
      case ReceiveStatus::Packet:
        break;
    }
    std::optional<WorkerReport> report =
      decodeReport(std::span<const std::uint8_t>(m_packetBuffer.data(), received.length));
    if (!report) {
      ++m_refusedPackets;
      closeConnection(fd, false);
      return;
    }
    const auto* reply = reinterpret_cast<const std::uint8_t*>(kReportReply);
    if (!connection.socket.send(std::span<const std::uint8_t>(reply, sizeof kReportReply), kReplyTimeout)) {
      closeConnection(fd, false);
      return;
    }
    if (answerOnly) continue;
    if (report->kind == kKindFailure || report->kind == kKindSuccess) connection.seenFinalReport = true;
    m_queue.emplace_back(std::move(*report));
  }
}

void ReportPort::closeConnection(int fd, bool broken) {
  const auto found = m_connections.find(fd);
  if (found == m_connections.end()) return;
  Connection& connection = found->second;
  if (broken && !connection.seenFinalReport) {
    m_queue.emplace_back(LostWorker{connection.peerPid});
  }
  m_watched.unwatch(fd);
  if (connection.foreign && m_foreignConnections > 0) --m_foreignConnections;
  m_connections.erase(found);
  m_server.connectionClosed();
}

void ReportPort::processQueue() {
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(m_processing);
  while (!m_queue.empty()) {
    QueueItem item = std::move(m_queue.front());
    m_queue.pop_front();
    if (const auto* report = std::get_if<WorkerReport>(&item)) {
      m_processor(m_engine, *report);
    } else {
      handleLostWorker(std::get<LostWorker>(item));
    }
  }
}

void ReportPort::handleLostWorker(const LostWorker& lost) {
  if (lost.peerPid <= 0) return;
  const RowId row = rowOfWorker(m_engine, lost.peerPid);
  if (row == noRow) return;
  markWorkerLost(m_engine, row, lost.peerPid, m_engine.messages.text(engineText::reportConnectionBroke));
}

void ReportPort::replyAllUnprocessed() {
  acceptWaiting();
  std::vector<int> fds;
  fds.reserve(m_connections.size());
  for (const auto& [fd, connection] : m_connections) fds.push_back(fd);
  for (const int fd : fds) readConnection(fd, kPacketsAtShutdown, true);
  m_queue.clear();
}

}  // namespace pullvex
