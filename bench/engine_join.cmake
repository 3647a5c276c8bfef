# SPDX-License-Identifier: GPL-3.0-or-later
# The join of block files against `cat`: 1 GiB in 10 and in 100 blocks, medians and
# their ratio printed. Run <build>/bench/engine_join_bench [--dir DIR] [--runs N].
add_executable(engine_join_bench "${CMAKE_CURRENT_LIST_DIR}/engine_join_bench.cpp")
set_target_properties(engine_join_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
target_link_libraries(engine_join_bench PRIVATE pullvex::engine)
