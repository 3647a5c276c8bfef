// SPDX-License-Identifier: GPL-3.0-or-later
// pullvex: the download manager's program. The frame is Program (start-up, the
// loop's handlers, shutdown, the fatal exit); Qt runs the one event loop.
#include <new>

#include "shell/automation_hooks.h"
#include "shell/program.h"
#include "shell/qt_front_end.h"

int main(int argc, char** argv) {
  using namespace pullvex;
  QtFrontEnd frontEnd(argc, argv);
  Program program(frontEnd, ProgramOptions{});
  try {
    for (auto& extension : makeAutomationExtensions(program, frontEnd))
      program.adoptExtension(std::move(extension));
    const StartupOutcome started = program.startUp();
    if (!started.running) return started.exitCode;
    if (!program.quitRequested()) frontEnd.exec();
    if (program.pendingFatalMessage()) return program.fatalExit(*program.pendingFatalMessage());
    return program.shutDown();
  } catch (const std::bad_alloc&) {
    return program.fatalExit("Not enough memory\n");
  }
}
