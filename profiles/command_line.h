// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one quoting rule for worker command lines. Everything that puts a
// value between double quotes uses quoteArgument; the launcher splits the finished
// line with splitCommandLine, so a value always comes back as one argument, unchanged.
//
// The rule:
// - Outside double quotes, blanks (space, tab, CR, LF) separate arguments; every other
//   byte, the backslash included, stands for itself.
// - A double quote opens a quoted part that runs to the next unescaped double quote.
//   Inside it every byte stands for itself (blanks, newlines, '*', NUL, bytes >= 0x80),
//   except the backslash: "\\" gives one backslash and "\"" gives a double quote; a
//   backslash before any other byte gives that byte.
// - Quoted and unquoted parts that touch form one argument: --header="a b" is the one
//   argument  --header=a b . An empty pair "" is an empty argument.
// - A quoted part that is never closed runs to the end of the line.
//
// NUL bytes: a std::string holds them and the rule keeps them; a caller that hands
// arguments to a program as C strings must refuse an argument that holds one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pullvex {

// value between double quotes, with '"' and '\' escaped by a backslash.
[[nodiscard]] std::string quoteArgument(std::string_view value);

// The arguments of a command line, unquoted.
[[nodiscard]] std::vector<std::string> splitCommandLine(std::string_view line);

}  // namespace pullvex
