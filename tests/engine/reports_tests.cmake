# SPDX-License-Identifier: GPL-3.0-or-later
pullvex_add_test(engine_reports_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/text_format_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/rate_sampler_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/report_processing_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/entry_log_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/report_kind_coverage_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/terminal_texts_test.cpp
  DEPS pullvex::engine pullvex::worker)
# The coverage check reads the worker's sources.
target_compile_definitions(engine_reports_test PRIVATE PULLVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# The same processing fed by the real worker through the real port, against nginx.
pullvex_add_test(engine_reports_worker_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/real_worker_reports_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/report_scenarios_test.cpp
  DEPS pullvex::engine pullvex::profiles pullvex::test_servers
  LABELS integration)
add_dependencies(engine_reports_worker_test pullvex_worker_program)
