// SPDX-License-Identifier: GPL-3.0-or-later
// pullvex's own command line (QCommandLineParser): --help, --version and URLs.
#pragma once

#include <string>
#include <vector>

namespace pullvex {

struct ProgramArguments {
  enum class Action { run, exitOk, exitError };
  Action action = Action::run;
  std::string output;             // printed before exiting: help, version or the error
  std::vector<std::string> urls;  // run: the URLs to add, in order
};

// Needs no QCoreApplication, so --help works without a display.
[[nodiscard]] ProgramArguments readProgramArguments(int argc, char** argv);

}  // namespace pullvex
