// SPDX-License-Identifier: GPL-3.0-or-later
// The report port PullvexMsgP: every worker connects once and sends one packet per
// report. Each packet is decoded, copied, answered with "PVOK" at once and queued;
// the queue is then handed to the processor one report at a time, in order of
// arrival. A packet that does not match the layout (or carries a text over 64 KiB)
// closes its connection and changes nothing. A connection that breaks while its
// worker's entry still runs marks that entry failed (the worker died or was killed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "engine/download_state.h"
#include "platform/epoll_watch.h"
#include "platform/message_port.h"
#include "platform/result.h"
#include "platform/worker_messages.h"

namespace pullvex {

using ReportProcessor = std::function<void(Engine& engine, const WorkerReport& report)>;

// Each worker holds one connection; more than this many at once is a flood.
inline constexpr std::size_t kMaxReportConnections = 4096;
// Connections of processes of the user that are none of the launcher's workers (a
// worker started by hand, a test, a flood): a few at a time, so they never take the
// places of workers.
inline constexpr std::size_t kMaxForeignReportConnections = 64;

class ReportPort {
 public:
  // Opens runtimeDir()/PullvexMsgP. processor empty: processWorkerReport.
  [[nodiscard]] static PlatformResult<std::unique_ptr<ReportPort>> open(Engine& engine, ReportProcessor processor = {});

  ~ReportPort();  // replyAllUnprocessed, then closes the port and removes its name
  ReportPort(const ReportPort&) = delete;
  ReportPort& operator=(const ReportPort&) = delete;

  // For the event loop (one QSocketNotifier): readable while a connection or a
  // packet waits. Call drain when it is.
  [[nodiscard]] int pollFd() const { return m_watched.fd(); }
  // Accepts waiting connections, reads and answers the waiting packets, then
  // processes them in order of arrival. Never blocks; safe to call at any time (a
  // call made while reports are being processed only reads and answers).
  void drain();
  // Shutdown: answers every packet still waiting and drops it unprocessed.
  void replyAllUnprocessed();

  [[nodiscard]] std::size_t connectionCount() const { return m_connections.size(); }
  // Connections closed for a packet that did not match the layout.
  [[nodiscard]] std::size_t refusedPackets() const { return m_refusedPackets; }
  // Connections closed unread: beyond the foreign cap, or taken from the last fds.
  [[nodiscard]] std::size_t refusedConnections() const {
    return m_refusedForeign + static_cast<std::size_t>(m_server.refusedPeers());
  }
  [[nodiscard]] const PortServer& server() const { return m_server; }

 private:
  struct Connection {
    PortConnection socket;
    std::int32_t peerPid = 0;  // the worker, from SO_PEERCRED
    bool seenFinalReport = false;
    bool foreign = false;  // not one of the launcher's workers
  };
  // A connection that broke, queued behind the reports that came before it.
  struct LostWorker {
    std::int32_t peerPid = 0;
  };
  using QueueItem = std::variant<WorkerReport, LostWorker>;

  ReportPort(Engine& engine, ReportProcessor processor, PortServer server, EpollSet watched);
  void acceptWaiting();
  // Reads at most maxPackets packets, so one busy worker cannot hold the loop.
  void readConnection(int fd, int maxPackets, bool answerOnly);
  void closeConnection(int fd, bool broken);
  void processQueue();
  void handleLostWorker(const LostWorker& lost);

  Engine& m_engine;
  ReportProcessor m_processor;
  PortServer m_server;
  EpollSet m_watched;
  std::map<int, Connection> m_connections;
  std::deque<QueueItem> m_queue;
  std::vector<std::uint8_t> m_packetBuffer;  // kMaxPacketSize, reused for every packet
  bool m_processing = false;
  std::size_t m_refusedPackets = 0;
  std::size_t m_foreignConnections = 0;
  std::size_t m_refusedForeign = 0;
};

}  // namespace pullvex
