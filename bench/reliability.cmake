# SPDX-License-Identifier: GPL-3.0-or-later
# Pullvex's segmented download through the real launcher, port and worker.
add_executable(segmented_download_bench "${CMAKE_CURRENT_LIST_DIR}/segmented_download_bench.cpp")
set_target_properties(segmented_download_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
target_link_libraries(segmented_download_bench PRIVATE pullvex_engine_rig pullvex::automation pullvex::queue)
add_dependencies(segmented_download_bench pullvex_worker_program)
