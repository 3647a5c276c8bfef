// SPDX-License-Identifier: GPL-3.0-or-later
// The init handshakes of started workers, answered as they arrive. Every waiting
// worker shares one PullvexInitP, open while any handshake waits and deleted when the
// last one is settled; each connection is matched to its worker by the peer's pid
// (SO_PEERCRED) and answered as soon as its init message is there. A connection of any
// other process is closed unanswered. Workers started on other threads may connect
// before their pids are known here: while such starts are pending, as many
// connections of unknown children of this process are kept, unread, until expect names
// their pid or no start is pending any more. Nothing here blocks: the event loop watches pollFd() and
// calls handleReady().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/message_port.h"
#include "platform/result.h"
#include "platform/worker_messages.h"

namespace pullvex {

class MessageTable;

// The values the handshake writes into the worker's init message. downloadId is always
// written; mode, range and index only for a probe or a segment; the proxy text unless
// it is the update check's launch.
struct HandshakeAnswer {
  std::int32_t downloadId = 0;
  std::optional<std::int32_t> mode;  // empty: left as the worker sent it
  std::int64_t rangeFirst = 0;
  std::int64_t rangeLast = 0;
  std::uint32_t segmentIndex = 0;
  std::optional<std::string> proxyText;
};

class InitHandshakes {
 public:
  using Clock = std::chrono::steady_clock;
  // Called once per expected worker: failure "" when it was answered, else why not.
  using Settled = std::function<void(std::int32_t pid, const std::string& failure)>;

  InitHandshakes(Settled onSettled, std::chrono::milliseconds timeout, const MessageTable& messages);
  ~InitHandshakes();
  InitHandshakes(const InitHandshakes&) = delete;
  InitHandshakes& operator=(const InitHandshakes&) = delete;

  // PullvexInitP, opened when no handshake holds it yet.
  [[nodiscard]] PlatformStatus openPort();
  // Waits for the init message of the worker pid from now on, for the time-out.
  // openPort must have succeeded.
  void expect(std::int32_t pid, HandshakeAnswer answer);
  // How many workers are being started whose pids are not known yet.
  void setPendingStarts(std::size_t count);
  // Makes pollFd readable while fd is (the starts' results, for the same loop).
  void watchAlso(int fd);
  // The worker ended before it was answered: settles it with reason.
  void workerEnded(std::int32_t pid, const std::string& reason);
  [[nodiscard]] bool waitsFor(std::int32_t pid) const { return m_waiting.count(pid) != 0; }
  [[nodiscard]] std::size_t waiting() const { return m_waiting.size(); }
  // Connections kept for starts that are pending.
  [[nodiscard]] std::size_t kept() const { return m_unclaimed.size(); }
  [[nodiscard]] bool portOpen() const { return m_port.has_value(); }

  // Readable while a connection, an init message or an expired time-out waits, or
  // while wake() was called and handleReady has not run since.
  [[nodiscard]] int pollFd() const { return m_epollFd; }
  // Makes pollFd readable until the next handleReady (more work for the loop).
  void wake();
  // While held, the port stays open with no handshake waiting (more workers are about
  // to start: a port made anew for each would cost a bind and an unlink apiece).
  void holdPort(bool hold) { m_portHeld = hold; }
  // Accepts, reads and answers what has arrived and settles the expired; never blocks.
  void handleReady();

 private:
  struct Waiting {
    HandshakeAnswer answer;
    Clock::time_point deadline;
    std::optional<PortConnection> connection;
  };

  void acceptWaiting();
  void readInit(std::int32_t pid);
  void expireOverdue();
  void settle(std::int32_t pid, const std::string& failure);
  void armTimer();
  void closePortWhenIdle();
  void unwatch(int fd);

  Settled m_onSettled;
  std::chrono::milliseconds m_timeout;
  const MessageTable& m_messages;
  std::optional<PortServer> m_port;
  std::map<std::int32_t, Waiting> m_waiting;
  std::map<int, std::int32_t> m_pidOfConnection;
  std::map<std::int32_t, PortConnection> m_unclaimed;  // by peer pid
  std::size_t m_pendingStarts = 0;
  Clock::time_point m_nextDeadline = Clock::time_point::max();  // the timer's
  int m_epollFd = -1;
  int m_timerFd = -1;
  int m_wakeFd = -1;
  bool m_portHeld = false;
};

}  // namespace pullvex
