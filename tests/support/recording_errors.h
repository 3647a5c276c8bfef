// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the texts of the error windows, for any test that passes an ErrorReporter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error_reporter.h"

namespace pullvex::test {

// Keeps every error window's text instead of showing it.
class RecordingErrors : public ErrorReporter {
 public:
  void showErrorWindow(std::string_view text) override { shown.emplace_back(text); }
  std::vector<std::string> shown;
};

}  // namespace pullvex::test
