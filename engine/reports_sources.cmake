# SPDX-License-Identifier: GPL-3.0-or-later
# Report processing, progress, completion and the rate sampler.
list(APPEND PULLVEX_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/text_format.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/entry_log.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/rate_sampler.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/report_processing.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/report_kinds.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/progress_effects.cpp)
list(APPEND PULLVEX_ENGINE_DEPS pullvex::core)
list(APPEND PULLVEX_ENGINE_DEPS pullvex::platform)
