// SPDX-License-Identifier: GPL-3.0-or-later
// The program without its automation pieces: no clipboard monitor, no scripting port,
// no update check.
#include "shell/automation_hooks.h"

namespace pullvex {

std::vector<std::unique_ptr<ProgramExtension>> makeAutomationExtensions(Program& program,
                                                                       QtFrontEnd& frontEnd) {
  (void)program;
  (void)frontEnd;
  return {};
}

}  // namespace pullvex
