# SPDX-License-Identifier: GPL-3.0-or-later
# The clipboard pattern matcher on large texts.
add_executable(automation_bench "${CMAKE_CURRENT_LIST_DIR}/pattern_match_bench.cpp")
set_target_properties(automation_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
target_link_libraries(automation_bench PRIVATE pullvex::automation benchmark::benchmark benchmark::benchmark_main)
