// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/command_line.h"

namespace pullvex {
namespace {

// Escapes a value for a worker command line and splits such a line again in one pass, steered by
// two flags: quoted makes blanks part of the argument, inArgument tells whether a blank ends one.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string quoteArgument(std::string_view value) {
  std::string quoted;
  quoted.reserve(value.size() + 2);
  quoted += '"';
  for (char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;  // an empty "" still makes an argument
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        // Only the quoted part ends here, not the argument: a"b c"d goes on to the next blank and
        // gives ab cd.
        quoted = false;
      } else if (c == '\\' && i + 1 < line.size()) {
        current += line[++i];
      } else {
        current += c;
      }
    } else if (isBlank(c)) {
      if (inArgument) arguments.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is emptied before the next argument is
      // collected.
      current.clear();
      inArgument = false;
    } else {
      inArgument = true;
      if (c == '"') {
        quoted = true;
      } else {
        current += c;
      }
    }
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

}  // namespace pullvex
