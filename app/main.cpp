// SPDX-License-Identifier: GPL-3.0-or-later
// pullvex: the download manager's program. The frame is Program (start-up, the
// loop's handlers, shutdown, the fatal exit); Qt runs the one event loop.
#include <cstdio>
#include <iostream>
#include <new>

#include "engine/engine_views.h"
#include "platform/step_trace.h"
#include "automation/automation_hooks.h"
#include "app/program.h"
#include "app/program_arguments.h"
#include "app/qt_front_end.h"
#include "automation/url_handoff.h"
#include "ui/url_dialog.h"

// Decides whether this process becomes the running program or passes its work to one that already
// is, then drives Program through start-up, loop and end. The hand-over is tried before any Qt
// object exists, so a second call ends quickly. The front end is declared before Program and so
// outlives it, as Program's destructor may still call it.
int main(int argc, char** argv) {
  using namespace pullvex;
  traceStep("main");
  const ProgramArguments arguments = readProgramArguments(argc, argv);
  if (arguments.action != ProgramArguments::Action::run) {
    const bool ok = arguments.action == ProgramArguments::Action::exitOk;
    std::fputs(arguments.output.c_str(), ok ? stdout : stderr);
    return ok ? 0 : 2;
  }
  if (const auto handedOver = handUrlsToRunningPullvex(arguments.urls, std::cerr)) return *handedOver;
  if (arguments.urls.empty())
    if (const auto raised = raiseRunningPullvex(launcherActivationToken(), std::cerr)) return *raised;

  QtFrontEnd frontEnd(argc, argv);
  Program program(frontEnd, ProgramOptions{});
  try {
    for (auto& extension : makeAutomationExtensions(program, frontEnd)) program.adoptExtension(std::move(extension));
    const StartupOutcome started = program.startUp();
    if (!started.running) return started.exitCode;
    if (!arguments.urls.empty() && frontEnd.urlDialogs()) {
      DialogFill fill;
      fill.url = arguments.urls.front();
      frontEnd.urlDialogs()->openUrlDialog(fill);
    }
    // A quit asked for during start-up comes before there is a loop to end, so the loop is not
    // entered.
    if (!program.quitRequested()) frontEnd.exec();
    // Handlers that run out of memory only leave a message and end the loop; the fatal exit
    // happens here.
    if (program.pendingFatalMessage()) return program.fatalExit(*program.pendingFatalMessage());
    return program.shutDown();
  } catch (const std::bad_alloc&) {
    return program.fatalExit("Not enough memory\n");
  }
}
