# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up, event-loop logic, shutdown and the settings file: the Qt-free part of the
# program. The Qt side (notifiers, timers, the windows) is in shell_programs.cmake.
list(APPEND PULLVEX_SHELL_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/settings_file.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/first_run.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/signal_pipe.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/program.cpp)
list(APPEND PULLVEX_SHELL_DEPS pullvex::queue pullvex::engine pullvex::profiles pullvex::core pullvex::platform)
