// SPDX-License-Identifier: GPL-3.0-or-later
// Argument templates of the scripting commands, such as "URL/K/A,CONFIG/K/A,SAVEDIR/K/A":
// items separated by commas, each a keyword (with optional "=" aliases, "NAME=N")
// and modifiers: /K the keyword must be given (URL=value or URL value), /A the
// argument is required, /S a switch (present or not). Items without /K or /S also
// take a value by position. Keywords compare without regard to case.
//
// The command line is split with the program's one quoting rule (splitCommandLine),
// so URL="a b" and "a b" are single words and "" is an empty value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pullvex {

struct TemplateItem {
  std::vector<std::string> names;  // the keyword and its aliases, as written
  bool keyword = false;            // /K
  bool required = false;           // /A
  bool isSwitch = false;           // /S
};

[[nodiscard]] std::optional<std::vector<TemplateItem>> parseTemplate(std::string_view argTemplate);

struct ParsedArguments {
  bool ok = false;
  std::string error;  // why the line was refused, when not ok
  // One value per item, in template order; none when not given. A switch that is
  // given holds "".
  std::vector<std::optional<std::string>> values;
};

// The words after the command name, matched against the template.
[[nodiscard]] ParsedArguments parseArguments(const std::vector<TemplateItem>& items,
                                             const std::vector<std::string>& words);
[[nodiscard]] ParsedArguments parseArguments(std::string_view argTemplate, std::string_view argumentLine);

// The refusals, worded as the platform's argument parser words them.
inline constexpr std::string_view kRequiredArgumentMissing = "required argument missing";
inline constexpr std::string_view kWrongNumberOfArguments = "wrong number of arguments";
inline constexpr std::string_view kBadTemplate = "bad template";

}  // namespace pullvex
