# SPDX-License-Identifier: GPL-3.0-or-later
# The program: Qt's side of the frame (the application object, the loop's notifiers
# and timers) as a small Qt library that the program and its Qt tests link, and the
# executable <build>/pullvex over it.
if(PULLVEX_BUILD_GUI)
  # automation_qt.cpp: makeAutomationExtensions, with the Qt clipboard watch.
  add_library(pullvex_shell_qt STATIC ${CMAKE_CURRENT_SOURCE_DIR}/qt_front_end.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/automation_qt.cpp ${CMAKE_CURRENT_SOURCE_DIR}/desktop_notifier.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/loop_stall_probe.cpp)
  set_target_properties(pullvex_shell_qt PROPERTIES AUTOMOC ON)
  add_library(pullvex::shell_qt ALIAS pullvex_shell_qt)
  target_include_directories(pullvex_shell_qt PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(pullvex_shell_qt PUBLIC pullvex::options pullvex_ui pullvex::shell
    Qt6::Widgets Qt6::DBus)

  add_executable(pullvex ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp ${CMAKE_CURRENT_SOURCE_DIR}/program_arguments.cpp)
  target_link_libraries(pullvex PRIVATE pullvex::options pullvex_shell_qt)
endif()
