// SPDX-License-Identifier: GPL-3.0-or-later
// Named local message ports: AF_UNIX SOCK_SEQPACKET sockets in the runtime directory
// (PullvexMsgP, PullvexInitP, Pullvex). One send is one packet; packet boundaries are
// kept. Every peer's uid is checked with SO_PEERCRED and a foreign one is refused.
// All fds are non-blocking and close-on-exec, so they can sit in any event loop
// (QSocketNotifier, poll): the server fd is readable when a connection waits, a
// connection fd when a packet (or the peer's close) waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"
#include "platform/worker_messages.h"

namespace pullvex {

// The longest packet a port takes: the longest text plus room for any header.
inline constexpr std::size_t kMaxPacketSize = kMaxMessageText + 64;

enum class ReceiveStatus {
  Packet,      // one packet arrived
  WouldBlock,  // nothing waiting (non-blocking receive)
  TimedOut,    // nothing arrived within the time-out
  Closed,      // the peer closed the connection (or it was closed here)
  TooLong,     // a packet longer than kMaxPacketSize arrived; the connection is closed
  Failed,      // a system error; the connection is closed
};

struct ReceiveResult {
  ReceiveStatus status = ReceiveStatus::Closed;
  std::vector<std::uint8_t> packet;  // only with Packet
  [[nodiscard]] bool hasPacket() const { return status == ReceiveStatus::Packet; }
};

// A packet received into the caller's buffer: its first length bytes.
struct ReceivedLength {
  ReceiveStatus status = ReceiveStatus::Closed;
  std::size_t length = 0;  // only with Packet
};

// One connection; move-only, closes its socket when destroyed.
class PortConnection {
 public:
  PortConnection() = default;
  explicit PortConnection(int fd) : m_socket(fd) {}

  [[nodiscard]] int fd() const { return m_socket.get(); }
  [[nodiscard]] bool isOpen() const { return m_socket.valid(); }
  void close() { m_socket.reset(); }

  // Sends one packet (1 to kMaxPacketSize bytes), waiting at most timeout for room in
  // the socket's buffer. A failure closes the connection.
  [[nodiscard]] PlatformStatus send(std::span<const std::uint8_t> packet,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Takes one packet if one is waiting (never blocks).
  [[nodiscard]] ReceiveResult receive();
  // Takes one packet if one is waiting (never blocks) into buffer, which must hold
  // kMaxPacketSize bytes: one system call and no allocation, for a busy server.
  [[nodiscard]] ReceivedLength receiveInto(std::span<std::uint8_t> buffer);
  // Waits at most timeout for one packet.
  [[nodiscard]] ReceiveResult receive(std::chrono::milliseconds timeout);

 private:
  UniqueFd m_socket;
};

// Descriptors a port never takes for a connection, so that workers can still be started
// and reached when a flood of peers holds every other one.
inline constexpr int kFdsReservedForWorkers = 64;

// A named port that accepts connections from processes of the same user, at most
// maxConnections of them at a time (the owner reports each close with connectionClosed).
// A connection beyond the cap, or one that would take one of the last
// kFdsReservedForWorkers descriptors, is accepted and closed at once; so is one that
// arrives while no descriptor is left (a descriptor kept in reserve makes room for it),
// so a waiting connection never keeps the server's fd readable for ever.
class PortServer {
 public:
  // Binds runtimeDir()/name. A stale socket file of that name is removed first; a name
  // that a live server still answers on is refused (code EADDRINUSE).
  [[nodiscard]] static PlatformResult<PortServer> open(std::string_view name,
                                                       std::size_t maxConnections = kUnlimitedConnections);
  static constexpr std::size_t kUnlimitedConnections = static_cast<std::size_t>(-1);

  PortServer() = default;
  PortServer(PortServer&& other) noexcept;
  PortServer& operator=(PortServer&& other) noexcept;
  PortServer(const PortServer&) = delete;
  PortServer& operator=(const PortServer&) = delete;
  ~PortServer();  // close()

  [[nodiscard]] int fd() const { return m_fd; }
  [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
  // Closes the socket and removes its name (only if the name is still this socket's).
  void close();

  // The next waiting connection of the same user, if any (never blocks). Connections
  // of other users, beyond the cap or into the reserve are closed at once and counted.
  [[nodiscard]] std::optional<PortConnection> accept();
  // One connection that accept gave is closed: it makes room for another.
  void connectionClosed() {
    if (m_connections > 0) --m_connections;
  }
  [[nodiscard]] std::size_t connections() const { return m_connections; }
  // Waits at most timeout for a connection of the same user.
  [[nodiscard]] std::optional<PortConnection> accept(std::chrono::milliseconds timeout);
  [[nodiscard]] int refusedPeers() const { return m_refusedPeers; }

 private:
  // No descriptor left: the reserve makes room to take one waiting connection and
  // close it. False when there was none to take.
  bool refuseWithReserve();

  int m_fd = -1;
  std::filesystem::path m_path;
  std::uint64_t m_device = 0;
  std::uint64_t m_inode = 0;
  int m_refusedPeers = 0;
  std::size_t m_maxConnections = kUnlimitedConnections;
  std::size_t m_connections = 0;
  UniqueFd m_reserveFd;  // closed to take and refuse a connection when none is left
};

// Connects to runtimeDir()/name, retrying while the port does not exist yet or is busy,
// for at most timeout (zero: one attempt). A server of another user is refused.
[[nodiscard]] PlatformResult<PortConnection>
connectPort(std::string_view name, std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

}  // namespace pullvex
