# SPDX-License-Identifier: GPL-3.0-or-later
# The download list's report routing: finding a row by download id and segment index.
add_executable(core_bench "${CMAKE_CURRENT_LIST_DIR}/download_list_bench.cpp")
set_target_properties(core_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
target_link_libraries(core_bench PRIVATE pullvex::core benchmark::benchmark benchmark::benchmark_main)
