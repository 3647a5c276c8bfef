# SPDX-License-Identifier: GPL-3.0-or-later
# The worker mirroring a generated 2,000-page site against `wget -m` of the same site on
# loopback: `cmake --build <build> --target bench_recursive`. Meant for an optimised build.
add_custom_target(bench_recursive
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/recursive_vs_wget.sh" "$<TARGET_FILE:pullvex_worker_program>" 2000 3
  DEPENDS pullvex_worker_program
  USES_TERMINAL
  COMMENT "Worker -m against wget -m: a 2,000-page site from nginx on loopback")
