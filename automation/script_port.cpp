// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/script_port.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "platform/epoll_watch.h"

namespace pullvex {
namespace {

// A client that does not take its one-packet answer at once misses it: the loop never
// waits for a peer.
constexpr std::chrono::milliseconds kReplyTimeout{0};

}  // namespace

PlatformResult<std::unique_ptr<ScriptPort>> ScriptPort::open(std::vector<ScriptCommand> commands) {
  PlatformResult<PortServer> server = PortServer::open(kScriptPortName, kMaxWaitingClients + 1);
  if (!server) return server.error();
  PlatformResult<EpollSet> watched = EpollSet::open(server.value().fd(), "Cannot watch the scripting port");
  if (!watched) return watched.error();
  UniqueFd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!timer.valid() || !watched.value().watch(timer.get()))
    return PlatformError{errno, std::string("Cannot watch the scripting port's timer: ") + std::strerror(errno)};
  return std::unique_ptr<ScriptPort>(
    new ScriptPort(std::move(commands), std::move(server).value(), std::move(watched).value(), std::move(timer)));
}

ScriptPort::ScriptPort(std::vector<ScriptCommand> commands, PortServer server, EpollSet watched, UniqueFd timer)
    : m_commands(std::move(commands)), m_server(std::move(server)), m_watched(std::move(watched)),
      m_timer(std::move(timer)) {}

ScriptPort::~ScriptPort() {
  m_clients.clear();
  m_pending.clear();
  m_server.close();
}

void ScriptPort::armTimer(bool on) {
  const auto tick = std::chrono::duration_cast<std::chrono::nanoseconds>(kPendingTick).count();
  itimerspec period{};
  if (on) {
    period.it_interval.tv_sec = period.it_value.tv_sec = static_cast<time_t>(tick / 1000000000);
    period.it_interval.tv_nsec = period.it_value.tv_nsec = static_cast<long>(tick % 1000000000);
  }
  (void)::timerfd_settime(m_timer.get(), 0, &period, nullptr);
}

// Each pending answer is asked once a tick; a client that went away is forgotten, and
// what it waited for goes on.
void ScriptPort::answerPending() {
  std::uint64_t expirations = 0;
  (void)::read(m_timer.get(), &expirations, sizeof expirations);
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    std::optional<ScriptResult> result = it->answer();
    if (!result) {
      ++it;
      continue;
    }
    const std::string reply = formatScriptResult(*result);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(reply.data());
    (void)it->connection.send({bytes, reply.size()}, kReplyTimeout);
    it = m_pending.erase(it);
  }
  if (m_pending.empty()) armTimer(false);
}

void ScriptPort::handleReadable() {
  // A command that ran a nested event loop must not re-enter the client table.
  if (m_serving) return;
  m_serving = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{m_serving};
  // Level-triggered: what is not taken now keeps the fd readable; this only empties
  // the ready list.
  std::array<epoll_event, 16> events{};
  (void)m_watched.ready(events);
  acceptWaiting();
  std::vector<int> finished;
  for (auto& [fd, client] : m_clients) {
    if (serve(client)) finished.push_back(fd);
  }
  for (const int fd : finished) drop(fd);
  if (!m_pending.empty()) answerPending();
}

void ScriptPort::acceptWaiting() {
  while (std::optional<PortConnection> connection = m_server.accept()) {
    // The one room above the cap: a newcomer takes the place of the client that has
    // waited longest without a word.
    if (m_clients.size() >= kMaxWaitingClients) dropOldest();
    const int fd = connection->fd();
    if (!m_watched.watch(fd)) {
      m_server.connectionClosed();
      continue;  // closed with the connection
    }
    m_clients.emplace(fd, Client{std::move(*connection), std::chrono::steady_clock::now()});
  }
}

bool ScriptPort::serve(Client& client) {
  ReceiveResult received = client.connection.receive();
  if (received.status == ReceiveStatus::WouldBlock)
    return std::chrono::steady_clock::now() - client.connected > kClientPatience;
  if (!received.hasPacket()) return true;
  const std::string line(received.packet.begin(), received.packet.end());
  ScriptReply result;
  if (line.find('\0') != std::string::npos)
    result.now = {kScriptError, "argument line invalid or too long"};
  else
    result = runScriptCommandReply(m_commands, line);
  if (result.later && m_pending.size() >= kMaxPendingAnswers)
    result = {{kScriptError, "too many commands wait for their answer"}, {}};
  if (result.later) {
    // The connection moves to the pending answers, which have a cap of their own.
    m_watched.unwatch(client.connection.fd());
    m_pending.push_back({std::move(client.connection), std::move(result.later)});
    armTimer(true);
    return true;
  }
  const std::string reply = formatScriptResult(result.now);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(reply.data());
  (void)client.connection.send({bytes, reply.size()}, kReplyTimeout);  // a client that left misses it
  return true;
}

// Too many silent clients: the one waiting longest makes room.
void ScriptPort::dropOldest() {
  auto oldest = m_clients.begin();
  for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
    if (it->second.connected < oldest->second.connected) oldest = it;
  }
  if (oldest != m_clients.end()) drop(oldest->first);
}

void ScriptPort::drop(int fd) {
  m_watched.unwatch(fd);
  if (m_clients.erase(fd) != 0) m_server.connectionClosed();
}

}  // namespace pullvex
