# SPDX-License-Identifier: GPL-3.0-or-later
# The worker mirroring a generated 2,000-page site and Debian's python3.11-doc tree
# against wget on loopback, side by side: `cmake --build <build> --target
# bench_recursive`. Meant for an optimised build.
add_custom_target(bench_recursive
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/recursive_vs_wget.sh" "$<TARGET_FILE:pullvex_worker_program>" 2000 5
  DEPENDS pullvex_worker_program
  USES_TERMINAL
  COMMENT "Worker against wget: a 2,000-page site and python3.11-doc from nginx on loopback")
