// SPDX-License-Identifier: GPL-3.0-or-later
// A TCP relay on 127.0.0.1 in front of a real server that drops connections: each
// connection it accepts is, with a seeded probability, cut after a random number of
// reply bytes (headers included), by a close or by a reset. It reads no HTTP; it only
// keeps the first bytes each client sent, so a test can see which ranges were asked.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pullvex::faults {

struct CutPlan {
  std::uint64_t seed = 0;
  double probability = 0;      // share of connections that are cut
  std::int64_t maxOffset = 0;  // a cut falls after minOffset..maxOffset reply bytes
  std::int64_t minOffset = 0;
};

class DroppingRelay {
 public:
  explicit DroppingRelay(std::uint16_t targetPort);
  ~DroppingRelay();
  DroppingRelay(const DroppingRelay&) = delete;
  DroppingRelay& operator=(const DroppingRelay&) = delete;

  [[nodiscard]] bool start();
  void stop();
  [[nodiscard]] std::uint16_t port() const { return m_port; }
  [[nodiscard]] std::string url(std::string_view path) const;

  // Applies to connections accepted from now on; probability 0 relays honestly.
  void setCuts(const CutPlan& plan);
  // Forgets the requests and counters seen so far.
  void resetRecord();
  // The first bytes (up to 4 KiB) each client sent, in order of acceptance.
  [[nodiscard]] std::vector<std::string> requests() const;
  [[nodiscard]] int cutConnections() const { return m_cuts.load(); }
  [[nodiscard]] std::int64_t replyBytes() const { return m_replyBytes.load(); }

 private:
  struct Connection {
    std::thread thread;
    std::atomic<bool> finished{false};
  };
  void acceptLoop();
  void relay(int client, std::int64_t cutAfter, bool reset, std::size_t requestSlot);
  void joinFinished(bool all);

  std::uint16_t m_targetPort;
  std::uint16_t m_port = 0;
  int m_listenFd = -1;
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptThread;
  mutable std::mutex m_mutex;
  CutPlan m_plan;
  std::mt19937_64 m_random;
  std::vector<std::string> m_requests;
  std::list<std::unique_ptr<Connection>> m_connections;
  std::atomic<int> m_cuts{0};
  std::atomic<std::int64_t> m_replyBytes{0};
};

}  // namespace pullvex::faults
