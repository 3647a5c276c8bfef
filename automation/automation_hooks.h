// SPDX-License-Identifier: GPL-3.0-or-later
// Where the automation pieces (clipboard monitor, scripting port "Pullvex", update
// check) join the program. The program's main asks for them before the start-up and
// hands them to Program, which calls them at their places: the watches after the
// report port (step 12), the update check after the stored settings (step 14), the
// clipboard check on SIGUSR1, their removal at shutdown.
//
// The automation part defines makeAutomationExtensions in app/automation_qt.cpp,
// which app/CMakeLists.txt adds to the pullvex program's Qt library.
// It is called before the start-up, so no QApplication exists yet: a clipboard watch
// connects to QGuiApplication::clipboard() in its startWatching.
#pragma once

#include <memory>
#include <vector>

#include "app/program.h"

namespace pullvex {

class QtFrontEnd;

[[nodiscard]] std::vector<std::unique_ptr<ProgramExtension>> makeAutomationExtensions(Program& program,
                                                                                      QtFrontEnd& frontEnd);

}  // namespace pullvex
