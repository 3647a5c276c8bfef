// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace pullvex {

// How the core reports a non-fatal error: a non-modal "Error" window with the text
// (which may hold line breaks) and "Ok". Nothing waits for it.
class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  virtual void showErrorWindow(std::string_view text) = 0;
};

}  // namespace pullvex
