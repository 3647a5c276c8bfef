// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/message_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/fd_io.h"
#include "platform/paths.h"

namespace pullvex {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace {

PlatformError systemError(int code, const std::string& what) {
  return PlatformError{code, what + ": " + std::strerror(code)};
}

// Milliseconds left until deadline, for poll(); never negative.
int remainingMs(Clock::time_point deadline) {
  // Truncates to whole milliseconds, so with 0.4 ms left the result is 0 and poll() returns at
  // once. The cap of 1 << 30 keeps a very long time-out within poll()'s int.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits for events on fd until deadline; true when they came.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, remainingMs(deadline));
    // The returned events are not looked at: poll() also wakes for an error or a hang-up, and the
    // caller's next socket call then reports which it was.
    if (ready > 0) return true;
    if (ready == 0) return false;
    // After a signal the wait starts again with the time still left, so signals cannot stretch the
    // deadline.
    if (errno != EINTR) return false;
  }
}

PlatformResult<sockaddr_un> addressOf(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // With >= a path that exactly fills sun_path is refused too, because the copy below takes size()
  // + 1 bytes to bring the closing NUL along.
  if (text.size() >= sizeof address.sun_path)
    return PlatformError{ENAMETOOLONG, "The port path " + text + " is too long"};
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

PlatformResult<fs::path> portPath(std::string_view name) {
  // The name must stay one component of the runtime directory: a slash or ".." would lead out of
  // it, and a NUL would cut the path short in the C calls.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return PlatformError{EINVAL, "Not a valid port name: \"" + std::string(name) + "\""};
  auto dir = runtimeDir();
  if (!dir) return dir.error();
  return dir.value() / fs::path(std::string(name));
}

// Only the descriptor's slot matters, not what it opens; refuseWithReserve gives the slot up for a
// moment.
int openReserveFd() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// The lowest descriptor that no connection may take: the ones above it stay free for
// workers (their pidfds, argument pipes and connections).
int firstReservedFd() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 30;
  const rlim_t reserved = static_cast<rlim_t>(kFdsReservedForWorkers);
  // With a soft limit of 1024 this gives 960, so connections may use descriptors up to 959. A
  // limit of 128 is not above 2 * 64 and is returned whole: nothing is held back, since the
  // reserve would eat half or more of it.
  return limit.rlim_cur > 2 * reserved ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur - reserved, 1 << 30))
                                       : static_cast<int>(limit.rlim_cur);
}

// Being non-blocking, a connect() to a port with a full backlog fails with EAGAIN instead of
// waiting; isLiveSocket and connectPort both rely on that.
int newSocket() { return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

// Used from both ends: accept checks the client with it, connectPort the server. Credentials that
// cannot be read count as foreign, and root is foreign to a server run by an ordinary user.
bool peerIsSameUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
    return false;
  return credentials.uid == ::geteuid();
}

// 0 when connected, else the errno of the attempt.
int connectOnce(int fd, const sockaddr_un& address) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  return errno;
}

// A socket file outlives the process that bound it, so only a connection attempt tells a live port
// from a left-over name. The live server sees the probe as a connection that closes at once.
bool isLiveSocket(const sockaddr_un& address) {
  const int probe = newSocket();
  if (probe < 0) return false;
  const int error = connectOnce(probe, address);
  ::close(probe);
  // EAGAIN: the listener's backlog is full, which still means someone listens.
  return error == 0 || error == EAGAIN;
}

}  // namespace

// ---- PortConnection ----

PlatformStatus PortConnection::send(std::span<const std::uint8_t> packet, std::chrono::milliseconds timeout) {
  if (!m_socket.valid()) return PlatformError{EBADF, "The connection is closed"};
  if (packet.empty() || packet.size() > kMaxPacketSize)
    return PlatformError{EMSGSIZE, "A packet of " + std::to_string(packet.size()) + " bytes cannot be sent"};
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error; without it SIGPIPE would by default
    // end the process.
    const ssize_t sent = ::send(m_socket.get(), packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(packet.size())) return {};
    // The code is saved here because the wait and the close below may change errno. A partial send
    // counts as a failure, as a packet must go out whole.
    const int error = sent < 0 ? errno : EMSGSIZE;
    if (error == EINTR) continue;
    // A full buffer is retried only while waitFor sees room before the deadline; otherwise control
    // falls through to the close and the ETIMEDOUT error.
    if ((error == EAGAIN || error == EWOULDBLOCK) && waitFor(m_socket.get(), POLLOUT, deadline)) continue;
    close();
    if (error == EAGAIN || error == EWOULDBLOCK) return PlatformError{ETIMEDOUT, "The peer takes no more packets"};
    return systemError(error, "Cannot send a packet");
  }
}

ReceiveResult PortConnection::receive() {
  ReceiveResult result;
  if (!m_socket.valid()) return result;
  for (;;) {
    // A peek with MSG_TRUNC gives the next packet's real length, so the buffer is
    // exactly as large as the packet and an over-long one is never copied.
    char probe = 0;
    const ssize_t length =
      retryingSignals([&] { return ::recv(m_socket.get(), &probe, 0, MSG_DONTWAIT | MSG_PEEK | MSG_TRUNC); });
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      result.status = ReceiveStatus::WouldBlock;
      return result;
    }
    if (length <= 0) {
      // Senders never send empty packets, so 0 bytes is the peer's close.
      result.status = length == 0 ? ReceiveStatus::Closed : ReceiveStatus::Failed;
    } else if (static_cast<std::size_t>(length) > kMaxPacketSize) {
      result.status = ReceiveStatus::TooLong;
    } else {
      // The peek left the packet in the queue, so this second recv takes the same one, provided
      // nobody else reads from this socket. A differing length is treated as a failure.
      result.packet.resize(static_cast<std::size_t>(length));
      const ssize_t got = retryingSignals(
        [&] { return ::recv(m_socket.get(), result.packet.data(), result.packet.size(), MSG_DONTWAIT); });
      if (got == length) {
        result.status = ReceiveStatus::Packet;
        return result;
      }
      result.packet.clear();
      result.status = ReceiveStatus::Failed;
    }
    // Packet and WouldBlock have returned above; every outcome that gets here ends the connection.
    close();
    return result;
  }
}

ReceivedLength PortConnection::receiveInto(std::span<std::uint8_t> buffer) {
  ReceivedLength result;
  if (!m_socket.valid() || buffer.size() < kMaxPacketSize) return result;
  for (;;) {
    // MSG_TRUNC makes recv return the packet's real length even when it did not fit,
    // so an over-long packet is still seen as one.
    const ssize_t length =
      retryingSignals([&] { return ::recv(m_socket.get(), buffer.data(), kMaxPacketSize, MSG_DONTWAIT | MSG_TRUNC); });
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      result.status = ReceiveStatus::WouldBlock;
      return result;
    }
    // At most kMaxPacketSize bytes are copied, however large the buffer is. A packet one byte
    // longer still reports its real length, fails this test and becomes TooLong.
    if (length > 0 && static_cast<std::size_t>(length) <= kMaxPacketSize) {
      result.status = ReceiveStatus::Packet;
      result.length = static_cast<std::size_t>(length);
      return result;
    }
    if (length > 0)
      result.status = ReceiveStatus::TooLong;
    else
      result.status = length == 0 ? ReceiveStatus::Closed : ReceiveStatus::Failed;
    close();
    return result;
  }
}

ReceiveResult PortConnection::receive(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Trying before waiting lets a zero time-out still take a packet that is already there. A
    // time-out leaves the connection open, unlike one in send.
    ReceiveResult result = receive();
    if (result.status != ReceiveStatus::WouldBlock) return result;
    if (!waitFor(m_socket.get(), POLLIN, deadline)) {
      result.status = ReceiveStatus::TimedOut;
      return result;
    }
  }
}

// ---- PortServer ----

PortServer::PortServer(PortServer&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_device(other.m_device),
      m_inode(other.m_inode), m_refusedPeers(other.m_refusedPeers), m_maxConnections(other.m_maxConnections),
      m_connections(std::exchange(other.m_connections, 0)), m_reserveFd(std::move(other.m_reserveFd)) {
  // A moved-from path has an unspecified value; clearing it makes path() of the emptied server
  // reliably empty.
  other.m_path.clear();
}

PortServer& PortServer::operator=(PortServer&& other) noexcept {
  if (this != &other) {
    // The port held so far must be closed first, while m_path, m_device and m_inode still describe
    // it; otherwise its name would stay behind.
    close();
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
    other.m_path.clear();
    m_device = other.m_device;
    m_inode = other.m_inode;
    m_refusedPeers = other.m_refusedPeers;
    m_maxConnections = other.m_maxConnections;
    m_connections = std::exchange(other.m_connections, 0);
    m_reserveFd = std::move(other.m_reserveFd);
  }
  return *this;
}

PortServer::~PortServer() { close(); }

void PortServer::close() {
  // Makes a repeated close, and the destructor of a moved-from or never opened server, do nothing.
  if (m_fd < 0) return;
  // Remove the name only while it is still ours: a later server may have taken it.
  struct stat info {};
  if (!m_path.empty() && ::lstat(m_path.c_str(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode)
    ::unlink(m_path.c_str());
  ::close(std::exchange(m_fd, -1));
  m_reserveFd.reset();
}

PlatformResult<PortServer> PortServer::open(std::string_view name, std::size_t maxConnections) {
  auto path = portPath(name);
  if (!path) return path.error();
  auto address = addressOf(path.value());
  if (!address) return address.error();

  struct stat existing {};
  // lstat does not follow links, so a symbolic link under this name is refused as "not a port"
  // instead of being followed.
  if (::lstat(path.value().c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) return PlatformError{EEXIST, path.value().string() + " exists and is not a port"};
    if (isLiveSocket(address.value()))
      return PlatformError{EADDRINUSE, "The port " + std::string(name) + " is already in use"};
    ::unlink(path.value().c_str());  // left behind by a program that ended
  }

  // From here on an early return destroys server, which closes its socket and, once m_path is set,
  // removes the name as well.
  PortServer server;
  server.m_maxConnections = maxConnections;
  server.m_reserveFd.reset(openReserveFd());
  server.m_fd = newSocket();
  if (server.m_fd < 0) return systemError(errno, "Cannot create the port " + std::string(name));
  if (::bind(server.m_fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_un)) != 0) {
    const int error = errno;
    // The name was free or freed above, so this means another program bound it in between.
    if (error == EADDRINUSE) return PlatformError{EADDRINUSE, "The port " + std::string(name) + " is already in use"};
    return systemError(error, "Cannot create the port " + std::string(name));
  }
  // Set only after bind succeeded, so that a failed bind never makes close() consider a name that
  // belongs to someone else.
  server.m_path = path.value();
  struct stat bound {};
  // Records the identity that close() compares before unlinking. The mode is narrowed before
  // listen(), while connection attempts are still refused.
  if (::lstat(server.m_path.c_str(), &bound) == 0) {
    server.m_device = bound.st_dev;
    server.m_inode = bound.st_ino;
    ::chmod(server.m_path.c_str(), 0600);
  }
  if (::listen(server.m_fd, SOMAXCONN) != 0)
    return systemError(errno, "Cannot listen on the port " + std::string(name));
  return server;
}

std::optional<PortConnection> PortServer::accept() {
  const int reservedFrom = firstReservedFd();
  // One call works through all waiting peers it must refuse, until it finds an acceptable one or
  // the queue is empty.
  while (m_fd >= 0) {
    const int fd = retryingSignals([&] { return ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); });
    if (fd < 0) {
      // This peer gave up before it was accepted; others may wait behind it.
      if (errno == ECONNABORTED) continue;
      if ((errno == EMFILE || errno == ENFILE) && refuseWithReserve()) continue;
      return std::nullopt;  // nothing waiting (or a transient fault: the fd stays readable)
    }
    // Descriptors are handed out lowest first: one this high means that all below it
    // are taken and only the reserve is left.
    const bool fits = m_connections < m_maxConnections && fd < reservedFrom;
    if (fits && peerIsSameUser(fd)) {
      // The count falls only through connectionClosed; destroying the PortConnection does not
      // lower it.
      ++m_connections;
      return PortConnection(fd);
    }
    ::close(fd);
    ++m_refusedPeers;
  }
  return std::nullopt;
}

bool PortServer::refuseWithReserve() {
  if (!m_reserveFd.valid()) return false;
  m_reserveFd.reset();
  const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    ++m_refusedPeers;
  }
  // Taken back whether or not a peer was there. If the open fails, the reserve is missing and the
  // next call returns false at once.
  m_reserveFd.reset(openReserveFd());
  return fd >= 0;
}

std::optional<PortConnection> PortServer::accept(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto connection = accept()) return connection;
    // A wake-up may have been for a peer that accept() refused, so the wait goes on towards the
    // same deadline.
    if (m_fd < 0 || !waitFor(m_fd, POLLIN, deadline)) return std::nullopt;
  }
}

// ---- client ----

PlatformResult<PortConnection> connectPort(std::string_view name, std::chrono::milliseconds timeout) {
  auto path = portPath(name);
  if (!path) return path.error();
  auto address = addressOf(path.value());
  if (!address) return address.error();
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Each attempt uses a fresh socket; that of a failed attempt is closed at the end of its
    // round.
    PortConnection connection(newSocket());
    if (!connection.isOpen()) return systemError(errno, "Cannot create a socket");
    const int error = connectOnce(connection.fd(), address.value());
    if (error == 0) {
      if (!peerIsSameUser(connection.fd()))
        return PlatformError{EPERM, "The port " + std::string(name) + " belongs to another user"};
      return connection;
    }
    // These may pass: no name yet, a name nobody listens on (such as between the server's bind and
    // listen), a full backlog, or a signal.
    const bool worthRetrying = error == ENOENT || error == ECONNREFUSED || error == EAGAIN || error == EINTR;
    if (!worthRetrying || Clock::now() >= deadline)
      return systemError(error, "Cannot reach the port " + std::string(name));
    // With 100 ms left it sleeps 20 ms, with 5 ms left 6 ms. The extra millisecond makes up for
    // the truncation in remainingMs, so the last sleep ends past the deadline and one final
    // attempt follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, remainingMs(deadline) + 1)));
  }
}

}  // namespace pullvex
