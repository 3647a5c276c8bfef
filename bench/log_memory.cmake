# SPDX-License-Identifier: GPL-3.0-or-later
# The memory a download's log costs under a hostile server's long reasons.
add_executable(log_memory_bench "${CMAKE_CURRENT_LIST_DIR}/log_memory_bench.cpp")
set_target_properties(log_memory_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
target_include_directories(log_memory_bench PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(log_memory_bench PRIVATE pullvex::options pullvex::engine)
