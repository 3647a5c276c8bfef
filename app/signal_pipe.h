// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGUSR1 reach the event loop through a self-pipe: the handler
// only writes the signal's number as one byte; the loop reads the pipe when its fd is
// readable and does the work there.
#pragma once

#include "platform/unique_fd.h"

namespace pullvex {

struct ReceivedSignals {
  bool quit = false;            // SIGINT or SIGTERM: end the program as "Quit" does
  bool checkClipboard = false;  // SIGUSR1: look at the clipboard for a URL
};

// At most one exists at a time (the handlers write to the pipe of the live one).
class SignalPipe {
 public:
  SignalPipe();   // creates the pipe and installs the handlers; check isOpen()
  ~SignalPipe();  // puts the previous handlers back and closes the pipe
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  [[nodiscard]] bool isOpen() const { return m_readFd.valid(); }
  // Readable when a signal has arrived; non-blocking.
  [[nodiscard]] int readFd() const { return m_readFd.get(); }
  // Takes every byte waiting and says which signals came (several of one kind count
  // once).
  [[nodiscard]] ReceivedSignals drain();

 private:
  UniqueFd m_readFd;
  UniqueFd m_writeFd;
};

}  // namespace pullvex
