# SPDX-License-Identifier: GPL-3.0-or-later
# Launching, the report port and segmented downloads, against a small real worker.
add_executable(engine_fake_worker ${CMAKE_CURRENT_SOURCE_DIR}/fake_worker.cpp)
set_target_properties(engine_fake_worker PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
target_include_directories(engine_fake_worker PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(engine_fake_worker PRIVATE pullvex::options pullvex::platform pullvex::test_support)

pullvex_add_test(engine_launch_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/worker_launcher_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/failure_command_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/report_port_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/port_flood_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/segment_start_failure_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/segments_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/segment_rows_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rate_share_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/checksum_test.cpp
  DEPS pullvex::engine pullvex::profiles pullvex::queue pullvex::test_support pullvex_test_servers)
target_compile_definitions(engine_launch_test PRIVATE
  PULLVEX_FAKE_WORKER="$<TARGET_FILE:engine_fake_worker>")
add_dependencies(engine_launch_test engine_fake_worker)
add_dependencies(engine_launch_test pullvex_worker_program)
