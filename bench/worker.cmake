# SPDX-License-Identifier: GPL-3.0-or-later
# The worker against curl, wget and dd on loopback: `cmake --build <build> --target bench_worker`.
# Meant for an optimised build (Release or RelWithDebInfo); a Debug worker is measured too,
# but its figures say little.
add_executable(pullvex_worker_bench_host "${CMAKE_CURRENT_SOURCE_DIR}/worker_bench_host.cpp")
target_link_libraries(pullvex_worker_bench_host PRIVATE pullvex::options pullvex::platform)
set_target_properties(pullvex_worker_bench_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
add_custom_target(bench_worker
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/worker_vs_curl.sh" "$<TARGET_FILE:pullvex_worker_program>"
          "$<TARGET_FILE:pullvex_worker_bench_host>" 1024 5
  DEPENDS pullvex_worker_program pullvex_worker_bench_host
  USES_TERMINAL
  COMMENT "Worker against curl, wget and dd: 1 GiB from nginx on loopback")

# A segment worker's whole life over the real handshake, beside curl and wget fetching the
# same 256 KiB range: `cmake --build <build> --target bench_worker_start`.
add_executable(pullvex_worker_start_bench "${CMAKE_CURRENT_SOURCE_DIR}/worker_start_bench.cpp")
target_link_libraries(pullvex_worker_start_bench PRIVATE pullvex::options pullvex::platform)
set_target_properties(pullvex_worker_start_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
add_custom_target(bench_worker_start
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/worker_start_vs_peers.sh" "$<TARGET_FILE:pullvex_worker_start_bench>"
          "worker=$<TARGET_FILE:pullvex_worker_program>"
  DEPENDS pullvex_worker_program pullvex_worker_start_bench
  USES_TERMINAL
  COMMENT "A segment worker's life against curl and wget: 256 KiB from nginx on loopback")
