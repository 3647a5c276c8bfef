# SPDX-License-Identifier: GPL-3.0-or-later
# pullvex-cmd, the scripting client (a thin main over the shell library), and the
# automation pieces of the pullvex program (makeAutomationExtensions, with the Qt
# clipboard watch).
add_executable(pullvex-cmd ${CMAKE_CURRENT_SOURCE_DIR}/pullvex_cmd_main.cpp)
target_link_libraries(pullvex-cmd PRIVATE pullvex::options pullvex::shell)
# The browser extension's native messaging host; browsers start it without arguments
# of our choosing, so it is a program of its own beside pullvex-cmd.
add_executable(pullvex-browser-host ${CMAKE_CURRENT_SOURCE_DIR}/browser_host_main.cpp)
target_link_libraries(pullvex-browser-host PRIVATE pullvex::options pullvex::shell)
