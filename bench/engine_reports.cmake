# SPDX-License-Identifier: GPL-3.0-or-later
# Report processing: reports per second on a realistic mix, and routing cost per row count.
add_executable(engine_reports_bench "${CMAKE_CURRENT_LIST_DIR}/report_processing_bench.cpp")
set_target_properties(engine_reports_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
target_include_directories(engine_reports_bench PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(engine_reports_bench PRIVATE pullvex::engine benchmark::benchmark benchmark::benchmark_main)
