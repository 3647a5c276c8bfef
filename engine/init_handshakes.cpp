// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/init_handshakes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "core/message_table.h"
#include "engine/engine_texts.h"
#include "platform/epoll_watch.h"
#include "platform/process.h"
#include "platform/step_trace.h"

namespace pullvex {
namespace {

// Answers each started worker's init message from one epoll set that holds the port, the
// connections, a deadline timer and a wake counter. A worker enters m_waiting through expect; its
// connection is joined to it by pid in acceptWaiting, or taken from m_unclaimed when it came
// first. readInit then decodes the message, overwrites the fields the answer names and sends it
// back. Success, failure, time-out and early end all go through settle, which removes the worker
// and reports it once. openPort has to succeed before expect.
void drainCounter(int fd) {
  std::uint64_t count = 0;
  // Both descriptors are non-blocking, so once the count is taken the next read fails and ends the
  // loop.
  while (::read(fd, &count, sizeof count) > 0) {}
}

// "10 seconds", "1 second", "2.5 seconds": a whole count picks its form by the catalog's
// plural rule, a fraction takes the form for uncounted quantities.
std::string secondsText(const MessageTable& messages, std::chrono::milliseconds timeout) {
  // Counts in tenths, cutting the rest: 2,550 ms gives 25 tenths, shown as 2.5, while 10,000 ms
  // gives 100 tenths and takes the whole-number branch.
  const auto tenths = timeout.count() / 100;
  const auto seconds = static_cast<std::uint64_t>(tenths / 10);
  if (tenths % 10 == 0) return std::to_string(seconds) + messages.countedText(engineText::oneSecond, seconds);
  return std::to_string(seconds) + "." + std::to_string(tenths % 10) + messages.uncountedText(engineText::oneSecond);
}

// Changes only what the answer names; the other fields go back to the worker as it sent them. A
// probe gets just the first byte of its range, a segment both ends and its index.
void applyAnswer(WorkerInitMessage& message, const HandshakeAnswer& answer) {
  message.downloadId = static_cast<std::uint32_t>(answer.downloadId);
  if (answer.mode) {
    message.mode = *answer.mode;
    if (*answer.mode == kModeProbe) message.rangeFirst = answer.rangeFirst;
    if (*answer.mode == kModeSegment) {
      message.rangeFirst = answer.rangeFirst;
      message.rangeLast = answer.rangeLast;
      message.segmentIndex = answer.segmentIndex;
    }
  }
  if (answer.proxyText) message.proxyText = *answer.proxyText;
}

}  // namespace

InitHandshakes::InitHandshakes(Settled onSettled, std::chrono::milliseconds timeout, const MessageTable& messages)
    : m_onSettled(std::move(onSettled)), m_timeout(timeout), m_messages(messages),
      m_epollFd(::epoll_create1(EPOLL_CLOEXEC)),
      m_timerFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)),
      m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (m_epollFd >= 0 && m_timerFd >= 0) watchReadable(m_epollFd, m_timerFd);
  if (m_epollFd >= 0 && m_wakeFd >= 0) watchReadable(m_epollFd, m_wakeFd);
}

// Workers still waiting are dropped without a call to m_onSettled.
InitHandshakes::~InitHandshakes() {
  m_waiting.clear();
  m_unclaimed.clear();
  m_port.reset();
  for (const int fd : {m_epollFd, m_timerFd, m_wakeFd}) {
    if (fd >= 0) ::close(fd);
  }
}

PlatformStatus InitHandshakes::openPort() {
  if (m_port) return {};
  PlatformResult<PortServer> port = PortServer::open(kInitPortName);
  if (!port) return port.error();
  m_port = std::move(port).value();
  watchReadable(m_epollFd, m_port->fd());
  return {};
}

// Call this for a pid before setPendingStarts(0), which throws away the connections parked for
// pids not yet named.
void InitHandshakes::expect(std::int32_t pid, HandshakeAnswer answer) {
  Waiting waiting;
  waiting.answer = std::move(answer);
  waiting.deadline = Clock::now() + m_timeout;
  const Clock::time_point deadline = waiting.deadline;
  const auto parked = m_unclaimed.find(pid);
  if (parked != m_unclaimed.end()) {
    // It connected before its start was done: read by the next handleReady.
    const int fd = parked->second.fd();
    waiting.connection = std::move(parked->second);
    m_unclaimed.erase(parked);
    m_pidOfConnection[fd] = pid;
    watchReadable(m_epollFd, fd);
  }
  m_waiting.insert_or_assign(pid, std::move(waiting));
  // The timer is set anew only for a deadline earlier than the one it holds; later ones are picked
  // up when expireOverdue arms it again.
  if (deadline < m_nextDeadline) armTimer();
}

// Reaching zero does not close the port here; the next settle or handleReady does, if nothing else
// keeps it open.
void InitHandshakes::setPendingStarts(std::size_t count) {
  m_pendingStarts = count;
  if (count == 0) m_unclaimed.clear();  // no start is left that they could belong to
}

void InitHandshakes::watchAlso(int fd) {
  if (m_epollFd >= 0 && fd >= 0) watchReadable(m_epollFd, fd);
}

// An end that comes after the handshake was settled changes nothing here.
void InitHandshakes::workerEnded(std::int32_t pid, const std::string& reason) {
  if (waitsFor(pid)) settle(pid, reason);
}

void InitHandshakes::wake() {
  // An eventfd adds up what is written, so several wakes before one handleReady are drained
  // together.
  const std::uint64_t one = 1;
  if (m_wakeFd >= 0) (void)!::write(m_wakeFd, &one, sizeof one);
}

// Takes at most 256 events a call without waiting. A descriptor from watchAlso matches no branch:
// it only makes pollFd readable, and its owner has to read it.
void InitHandshakes::handleReady() {
  std::array<epoll_event, 256> events{};
  const int ready = ::epoll_wait(m_epollFd, events.data(), static_cast<int>(events.size()), 0);
  for (int i = 0; i < ready; ++i) {
    const int fd = events[static_cast<std::size_t>(i)].data.fd;
    if (fd == m_wakeFd) {
      drainCounter(fd);
    } else if (fd == m_timerFd) {
      drainCounter(fd);
    } else if (m_port && fd == m_port->fd()) {
      acceptWaiting();
    } else if (const auto found = m_pidOfConnection.find(fd); found != m_pidOfConnection.end()) {
      readInit(found->second);
    }
  }
  // Runs on every call, whether or not the timer was among the events.
  expireOverdue();
  closePortWhenIdle();
}

void InitHandshakes::acceptWaiting() {
  // The port is tested on each round because readInit can settle the last worker, which may close
  // the port inside this loop.
  while (m_port) {
    std::optional<PortConnection> connection = m_port->accept();
    if (!connection) return;
    const std::int32_t pid = peerPidOf(connection->fd());
    const auto found = m_waiting.find(pid);
    // The handshake belongs to the worker that was started: anyone else, or a
    // second connection of the same worker, is closed unanswered. Only a child of
    // ours can be a worker whose start is still pending, so another process of the
    // user never takes the place kept for one.
    if (found == m_waiting.end()) {
      // With two starts pending and one connection parked, one more is kept and a third is closed.
      // try_emplace keeps the first connection of a pid.
      if (m_unclaimed.size() < m_pendingStarts && isChildOfThisProcess(pid))
        m_unclaimed.try_emplace(pid, std::move(*connection));
      continue;
    }
    if (found->second.connection) continue;
    const int fd = connection->fd();
    found->second.connection = std::move(connection);
    m_pidOfConnection[fd] = pid;
    watchReadable(m_epollFd, fd);
    readInit(pid);  // most workers send at once after connecting
  }
}

void InitHandshakes::readInit(std::int32_t pid) {
  const auto found = m_waiting.find(pid);
  if (found == m_waiting.end() || !found->second.connection) return;
  PortConnection& connection = *found->second.connection;
  ReceiveResult received = connection.receive();
  // Nothing has arrived yet: the worker stays in m_waiting until its message, its end or its
  // deadline.
  if (received.status == ReceiveStatus::WouldBlock) return;
  if (received.status == ReceiveStatus::TooLong) {
    settle(pid, m_messages.text(engineText::initMessageMalformed));
    return;
  }
  if (!received.hasPacket()) {
    settle(pid, m_messages.text(engineText::closedHandshake));
    return;
  }
  std::optional<WorkerInitMessage> message = decodeInitMessage(received.packet);
  if (!message) {
    settle(pid, m_messages.text(engineText::initMessageMalformed));
    return;
  }
  applyAnswer(*message, found->second.answer);
  // A fresh connection has room for one small packet: the send never waits.
  if (!connection.send(encodeInitMessage(*message), std::chrono::milliseconds(0))) {
    settle(pid, m_messages.text(engineText::answerNotTaken));
    return;
  }
  settle(pid, {});
}

void InitHandshakes::expireOverdue() {
  const Clock::time_point now = Clock::now();
  if (now < m_nextDeadline) return;
  // The pids are collected first because settle erases from m_waiting, which would break a loop
  // running over it.
  std::vector<std::int32_t> overdue;
  for (const auto& [pid, waiting] : m_waiting) {
    if (waiting.deadline <= now) overdue.push_back(pid);
  }
  const std::string reason = m_messages.text(engineText::noInitMessageWithin) + secondsText(m_messages, m_timeout);
  for (const std::int32_t pid : overdue) settle(pid, reason);
  // settle leaves the timer alone, so it can fire for a worker already answered; then nothing is
  // overdue and this moves it to the next real deadline.
  armTimer();
}

void InitHandshakes::settle(std::int32_t pid, const std::string& failure) {
  const auto found = m_waiting.find(pid);
  if (found == m_waiting.end()) return;
  if (found->second.connection) {
    const int fd = found->second.connection->fd();
    // Done while the connection still exists, since erasing the entry destroys it. The fd's map
    // entry goes too, or a later connection given the same number would lead to this pid.
    unwatch(fd);
    m_pidOfConnection.erase(fd);
  }
  m_waiting.erase(found);
  traceStep(failure.empty() ? "handshake" : "handshake-failed", pid);
  // The entry is already gone, so waitsFor(pid) is false inside the callback.
  m_onSettled(pid, failure);
  closePortWhenIdle();
}

void InitHandshakes::armTimer() {
  if (m_timerFd < 0) return;
  itimerspec when{};
  // With no worker waiting this stays at the maximum, so the next expect arms the timer, and the
  // zeroed time below disarms it.
  m_nextDeadline = Clock::time_point::max();
  if (!m_waiting.empty()) {
    Clock::time_point& earliest = m_nextDeadline;
    for (const auto& [pid, waiting] : m_waiting) earliest = std::min(earliest, waiting.deadline);
    // steady_clock is CLOCK_MONOTONIC here, so its time points are the timer's.
    const auto since = earliest.time_since_epoch();
    // Splits the deadline into whole seconds and the rest: 12.5 s becomes 12 and 500,000,000 ns.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    when.it_value.tv_sec = seconds.count();
    when.it_value.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
    // An all-zero time would disarm the timer instead of firing it.
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  }
  (void)::timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &when, nullptr);
}

void InitHandshakes::closePortWhenIdle() {
  // A pending start keeps the port open as well, because its worker may still have to connect.
  if (!m_waiting.empty() || !m_port || m_portHeld || m_pendingStarts > 0) return;
  unwatch(m_port->fd());
  m_port.reset();
}

void InitHandshakes::unwatch(int fd) { (void)::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, nullptr); }

}  // namespace pullvex
