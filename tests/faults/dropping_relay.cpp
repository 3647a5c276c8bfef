// SPDX-License-Identifier: GPL-3.0-or-later
#include "faults/dropping_relay.h"

#include <algorithm>
#include <array>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/test_support.h"

namespace pullvex::faults {
namespace {

// Forwards bytes between clients on the loopback address and one target port, with one accepting
// thread and one further thread for each accepted connection. The accepting thread settles a
// connection's fate before its relay thread starts and hands it over as a byte count and a reset
// flag. The mutex guards the plan, the random generator, the request record and the connection
// list, while the counters are atomic and read without it. Both loops poll for at most 50 ms at a
// time, so they notice the stop flag even when no traffic arrives.
constexpr std::size_t kKeptRequestBytes = 4096;
constexpr std::size_t kBufferSize = 256 * 1024;

// send() may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// makes a vanished peer a false result instead of a SIGPIPE that would end the test process.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::send(fd, data, size, MSG_NOSIGNAL);
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

void resetAndClose(int fd) {
  // Lingering for zero seconds makes close() drop unsent data and send a reset, so the client sees
  // an error instead of an orderly end.
  linger abortive{1, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  ::close(fd);
}

}  // namespace

DroppingRelay::DroppingRelay(std::uint16_t targetPort) : m_targetPort(targetPort) {}

DroppingRelay::~DroppingRelay() { stop(); }

bool DroppingRelay::start() {
  m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listenFd < 0) return false;
  const int yes = 1;
  (void)::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address = test::loopbackAddress(0);
  if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listenFd, 256) != 0) {
    return false;
  }
  // The bind to port 0 let the kernel pick a free port; url() needs the real number.
  socklen_t length = sizeof address;
  (void)::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  m_acceptThread = std::thread([this] { acceptLoop(); });
  return true;
}

void DroppingRelay::stop() {
  // A second call, such as the destructor's after an explicit stop(), returns here. The accepting
  // thread must be joined before the rest, because it polls the listening socket and adds
  // connections to the list.
  if (m_stopping.exchange(true)) return;
  if (m_acceptThread.joinable()) m_acceptThread.join();
  if (m_listenFd >= 0) ::close(m_listenFd);
  m_listenFd = -1;
  joinFinished(true);
}

std::string DroppingRelay::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void DroppingRelay::setCuts(const CutPlan& plan) {
  std::lock_guard lock(m_mutex);
  m_plan = plan;
  m_random.seed(plan.seed);
}

void DroppingRelay::resetRecord() {
  std::lock_guard lock(m_mutex);
  m_requests.clear();
  m_cuts = 0;
  m_replyBytes = 0;
}

std::vector<std::string> DroppingRelay::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

void DroppingRelay::acceptLoop() {
  while (!m_stopping) {
    pollfd waiting{m_listenFd, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) {
      joinFinished(false);
      continue;
    }
    const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // -1 means no cut, while 0 is a real offset: a cut before the first reply byte.
    std::int64_t cutAfter = -1;
    bool reset = false;
    std::size_t slot = 0;
    {
      std::lock_guard lock(m_mutex);
      // Draw in order of acceptance so a seed gives the same cuts run after run.
      std::uniform_real_distribution<double> chance(0.0, 1.0);
      if (chance(m_random) < m_plan.probability) {
        // The max keeps the range valid if maxOffset is below minOffset. A plan with minOffset
        // 1048576 and maxOffset 1052672 cuts somewhere in the 4 KiB after the first MiB.
        cutAfter = std::uniform_int_distribution<std::int64_t>(m_plan.minOffset,
                                                               std::max(m_plan.minOffset, m_plan.maxOffset))(m_random);
        reset = (m_random() & 1) != 0;
      }
      slot = m_requests.size();
      m_requests.emplace_back();
    }
    auto connection = std::make_unique<Connection>();
    Connection* raw = connection.get();
    // The raw pointer stays valid when the unique_ptr moves into the list, and the object is freed
    // only after its thread is joined.
    raw->thread = std::thread([this, raw, client, cutAfter, reset, slot] {
      relay(client, cutAfter, reset, slot);
      raw->finished = true;
    });
    std::lock_guard lock(m_mutex);
    m_connections.push_back(std::move(connection));
  }
}

void DroppingRelay::joinFinished(bool all) {
  std::list<std::unique_ptr<Connection>> done;
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_connections.begin(); it != m_connections.end();) {
      if (all || (*it)->finished) {
        done.push_back(std::move(*it));
        it = m_connections.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined without the mutex, since a relay thread may still need it to record a request.
  for (auto& connection : done) connection->thread.join();
}

void DroppingRelay::relay(int client, std::int64_t cutAfter, bool reset, std::size_t requestSlot) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in target = test::loopbackAddress(m_targetPort);
  if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    if (server >= 0) ::close(server);
    ::close(client);
    return;
  }
  std::vector<char> buffer(kBufferSize);
  std::int64_t replied = 0;
  bool cut = false;
  bool clientOpen = true;
  while (!m_stopping && !cut) {
    std::array<pollfd, 2> fds{{{client, static_cast<short>(clientOpen ? POLLIN : 0), 0}, {server, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
    if (clientOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
      if (got <= 0) {
        // The end of the client's sending is passed on as a half-close, so the server can still
        // finish its reply.
        clientOpen = false;
        (void)::shutdown(server, SHUT_WR);
      } else {
        {
          std::lock_guard lock(m_mutex);
          // resetRecord() may have emptied the list while this connection was open.
          if (requestSlot < m_requests.size()) {
            std::string& kept = m_requests[requestSlot];
            // Appends only what still fits: with 4000 bytes kept and 500 received, 96 are added.
            kept.append(buffer.data(), std::min(static_cast<std::size_t>(got),
                                                kKeptRequestBytes - std::min(kKeptRequestBytes, kept.size())));
          }
        }
        if (!writeAll(server, buffer.data(), static_cast<std::size_t>(got))) break;
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      std::size_t want = buffer.size();
      // Reading no further than the cut makes it exact: for a cut after 300000 bytes, a full first
      // read of 262144 leaves at most 37856 for the next.
      if (cutAfter >= 0) want = static_cast<std::size_t>(std::min<std::int64_t>(want, cutAfter - replied));
      if (want == 0) {
        cut = true;
        break;
      }
      const ssize_t got = ::recv(server, buffer.data(), want, 0);
      if (got <= 0) break;
      if (!writeAll(client, buffer.data(), static_cast<std::size_t>(got))) break;
      replied += got;
      m_replyBytes += got;
      if (cutAfter >= 0 && replied >= cutAfter) cut = true;
    }
  }
  ::close(server);
  // A planned offset beyond the end of the reply is never reached, so that connection closes
  // normally and is not counted.
  if (cut) {
    ++m_cuts;
    if (reset) {
      resetAndClose(client);
      return;
    }
  }
  ::close(client);
}

}  // namespace pullvex::faults
