// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program's parts are, found from the running program's own directory and
// never through a search path. Two layouts:
//   build tree  PROGDIR/worker/wget, PROGDIR/Images, PROGDIR/locale
//   installed   <prefix>/bin/pullvex, <prefix>/libexec/pullvex/worker/wget,
//               <prefix>/share/pullvex/Images, <prefix>/share/locale
// A build tree is recognised by the worker beside the program; the installed paths are
// kept relative to the program's directory, so a tree installed with DESTDIR or moved
// as a whole still finds its parts.
#pragma once

#include <filesystem>

namespace pullvex {

struct ProgramLayout {
  // Holds worker/wget, as command lines name it: PROGDIR or <prefix>/libexec/pullvex.
  std::filesystem::path workerHome;
  std::filesystem::path workerProgram;  // workerHome/worker/wget
  std::filesystem::path dataDir;        // holds Images/
  std::filesystem::path localeDir;      // <lang>/LC_MESSAGES/Pullvex.mo
};

[[nodiscard]] ProgramLayout programLayout(const std::filesystem::path& progDir);
// The layout of the running program (progDir()).
[[nodiscard]] ProgramLayout programLayout();

}  // namespace pullvex
