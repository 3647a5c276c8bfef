# SPDX-License-Identifier: GPL-3.0-or-later
# Launching workers, the report port, the handshake and segmented downloads.
list(APPEND PULLVEX_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/segment_plan.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/segment_join.cpp)
list(APPEND PULLVEX_ENGINE_DEPS pullvex::core pullvex::platform pullvex::profiles)
