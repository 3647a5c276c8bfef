// SPDX-License-Identifier: GPL-3.0-or-later
// The worker's --help text and manual page, both written from the option table
// (optionSpellings), so neither can name an option the parser does not know or miss
// one it does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pullvex::worker {

struct OptionHelp {
  const char* longName;   // as in the option table
  const char* valueName;  // "NUMBER", "FILE"; nullptr for a switch
  const char* text;
  const char* group;  // heading of the group this option starts; nullptr to go on
};

// One entry per option of the table, looked up by long name; nullptr when missing.
[[nodiscard]] const OptionHelp* optionHelp(std::string_view longName);
// Long names that have help but are not in the option table (kept empty by a test).
[[nodiscard]] std::string helpWithoutOption();

[[nodiscard]] std::string workerHelpText(std::string_view programName, std::string_view version);
// The text to print when the arguments (before any "--") ask for -h/--help or
// -V/--version; empty otherwise.
[[nodiscard]] std::optional<std::string> helpOrVersionRequest(const std::vector<std::string>& args,
                                                              std::string_view programName);

// troff man(7) source of pullvex-worker(1).
[[nodiscard]] std::string workerManPage(std::string_view version);

}  // namespace pullvex::worker
