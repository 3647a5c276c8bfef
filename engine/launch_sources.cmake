# SPDX-License-Identifier: GPL-3.0-or-later
# Launching workers, the report port, the handshake and segmented downloads.
list(APPEND PULLVEX_ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/worker_registry.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/worker_launcher.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/worker_stop.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/init_handshakes.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/download_start.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/own_file.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/job_files.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/report_port.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/rate_share.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/checksum.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/checksum_watch.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/segments.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/segment_plan.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/segment_split.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/segment_target.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/segment_join.cpp)
# The worker's option parser and naming rule tell which file a download saves.
list(APPEND PULLVEX_ENGINE_DEPS pullvex::core pullvex::platform pullvex::profiles pullvex::worker_shared pullvex::worker_urls)
