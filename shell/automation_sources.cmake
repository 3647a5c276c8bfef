# SPDX-License-Identifier: GPL-3.0-or-later
# The clipboard monitor, the scripting port and its client, the update check and the
# file notes: Qt-free parts of the shell library.
list(APPEND PULLVEX_SHELL_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/pattern_match.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/clipboard_monitor.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/script_template.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/script_commands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/script_port.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/pullvex_cmd.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/native_messaging.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/browser_host.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/browser_host_manifest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/url_handoff.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/update_check.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_note_on_complete.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/download_end_watch.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/automation_extension.cpp)
list(APPEND PULLVEX_SHELL_DEPS pullvex::engine pullvex::profiles pullvex::core pullvex::platform)
# The browser host reads and writes JSON with nlohmann-json (header-only).
find_package(nlohmann_json 3 REQUIRED)
list(APPEND PULLVEX_SHELL_DEPS nlohmann_json::nlohmann_json)
