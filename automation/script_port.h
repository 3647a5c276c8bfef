// SPDX-License-Identifier: GPL-3.0-or-later
// The scripting port "Pullvex": a SOCK_SEQPACKET socket in the runtime directory.
// A client sends one packet with one command line and gets one packet back: the
// result code in decimal, then optionally a blank and a reason. Peers of another user
// are refused by the port itself before anything they send is read.
//
// The port name is kScriptPortName (platform/worker_messages.h).
//
// For the event loop: watch fd() for reading and call handleReadable() when it is;
// the commands run inside that call, in the main loop like any other event.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/epoll_watch.h"
#include "platform/message_port.h"
#include "platform/result.h"
#include "platform/unique_fd.h"
#include "automation/script_commands.h"

namespace pullvex {

class ScriptPort {
 public:
  [[nodiscard]] static PlatformResult<std::unique_ptr<ScriptPort>> open(std::vector<ScriptCommand> commands);
  ~ScriptPort();  // closes the port and removes its name
  ScriptPort(const ScriptPort&) = delete;
  ScriptPort& operator=(const ScriptPort&) = delete;

  // Readable while a connection or a command waits.
  [[nodiscard]] int fd() const { return m_watched.fd(); }
  // Accepts waiting connections and answers every command that has arrived. Never
  // blocks; a client that connects and sends nothing is dropped after a while.
  void handleReadable();

  [[nodiscard]] int refusedPeers() const { return m_server.refusedPeers(); }
  [[nodiscard]] std::size_t waitingClients() const { return m_clients.size(); }
  [[nodiscard]] const PortServer& server() const { return m_server; }

  // Commands whose answer comes later (DOWNLOAD WAIT).
  [[nodiscard]] std::size_t pendingAnswers() const { return m_pending.size(); }

  static constexpr std::size_t kMaxWaitingClients = 16;
  static constexpr std::chrono::seconds kClientPatience{5};
  // Beyond this many answers waiting, a command that would wait is refused at once.
  static constexpr std::size_t kMaxPendingAnswers = 64;
  // How often a pending answer is asked for.
  static constexpr std::chrono::milliseconds kPendingTick{100};

 private:
  struct Client {
    PortConnection connection;
    std::chrono::steady_clock::time_point connected;
  };

  struct Pending {
    PortConnection connection;
    PendingAnswer answer;
  };

  ScriptPort(std::vector<ScriptCommand> commands, PortServer server, EpollSet watched, UniqueFd timer);
  void answerPending();
  void armTimer(bool on);
  void acceptWaiting();
  // True when the client is done with (answered, gone or out of patience).
  bool serve(Client& client);
  void dropOldest();
  void drop(int fd);

  std::vector<ScriptCommand> m_commands;
  PortServer m_server;
  EpollSet m_watched;
  UniqueFd m_timer;  // ticks while answers are pending
  std::map<int, Client> m_clients;
  std::vector<Pending> m_pending;
  bool m_serving = false;
};

}  // namespace pullvex
