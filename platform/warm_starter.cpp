// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/warm_starter.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/fd_io.h"
#include "platform/warm_messages.h"

extern char** environ;

namespace pullvex {
namespace {

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);
  return environment;
}

}  // namespace

WarmStarter::~WarmStarter() {
  if (!m_channel.valid()) return;
  // The warm worker answers what it has been asked so far, then ends at the EOF; every
  // worker it forks on the way is ours to stop.
  (void)::shutdown(m_channel.get(), SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (m_channel.valid() && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{m_channel.get(), POLLIN, 0};
    (void)::poll(&entry, 1, 100);
    for (Started& started : take()) {
      if (!started.child.valid()) continue;
      (void)started.child.kill();
      (void)started.child.waitForExit(std::chrono::seconds(2));
    }
  }
  m_channel.reset();
  if (m_process.valid() && !m_process.waitForExit(std::chrono::milliseconds(500))) {
    (void)m_process.kill();
    (void)m_process.waitForExit(std::chrono::seconds(2));
  }
}

void WarmStarter::warmUp() {
  if (m_channel.valid()) return;
  const auto now = std::chrono::steady_clock::now();
  if (m_everStarted && now - m_lastStart < kWarmRestartPause) return;
  m_everStarted = true;
  m_lastStart = now;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
  UniqueFd ours(ends[0]);
  UniqueFd theirs(ends[1]);
  auto started = spawnProcessWithDescriptor(m_program, {m_program, std::string(kWarmWorkerArgument)}, theirs.get());
  if (!started) return;
  (void)m_process.tryReap();  // the one before, if any
  m_process = std::move(started).value();
  ::fcntl(ours.get(), F_SETFL, O_NONBLOCK);
  m_channel = std::move(ours);
}

bool WarmStarter::submit(std::uint64_t ticket, const std::vector<std::string>& args) {
  if (!m_channel.valid()) return false;
  const std::vector<std::uint8_t> packet = encodeWarmRequest({ticket, args, currentEnvironment()});
  if (packet.size() > kMaxWarmRequest) return false;
  const ssize_t sent =
    retryingSignals([&] { return ::send(m_channel.get(), packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT); });
  if (sent != static_cast<ssize_t>(packet.size())) {
    if (sent < 0 && errno != EAGAIN && errno != ENOBUFS) ended();
    return false;
  }
  m_waiting.insert(ticket);
  return true;
}

std::vector<WarmStarter::Started> WarmStarter::take() {
  std::vector<Started> answered;
  while (m_channel.valid()) {
    std::uint8_t packet[64];
    const ssize_t got = retryingSignals([&] { return ::recv(m_channel.get(), packet, sizeof packet, MSG_DONTWAIT); });
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    const auto reply = got > 0 ? decodeWarmReply(std::span(packet, static_cast<std::size_t>(got))) : std::nullopt;
    if (!reply || m_waiting.erase(reply->ticket) == 0) {
      ended();  // gone, or no longer the warm worker we know: trust it no more
      break;
    }
    // A pid that is not our own child is not taken: the start is spawned instead.
    answered.push_back({reply->ticket, reply->pid > 0 ? adoptChild(reply->pid) : ChildProcess{}});
  }
  if (!m_channel.valid()) {
    for (const std::uint64_t ticket : m_waiting) answered.push_back({ticket, ChildProcess{}});
    m_waiting.clear();
  }
  return answered;
}

void WarmStarter::ended() {
  m_channel.reset();
  if (m_process.valid() && !m_process.tryReap()) {
    (void)m_process.kill();
    (void)m_process.waitForExit(std::chrono::seconds(1));
  }
}

}  // namespace pullvex
