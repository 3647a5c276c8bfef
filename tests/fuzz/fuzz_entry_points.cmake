# SPDX-License-Identifier: GPL-3.0-or-later
# pullvex_fuzz_entry_points(target): adds the readers' entry points to target, shared by
# the fuzz targets (tests/fuzz) and the regression test (tests/fuzz_regressions).
function(pullvex_fuzz_entry_points target)
  set(root "${CMAKE_SOURCE_DIR}")
  target_sources(${target} PRIVATE "${root}/tests/fuzz/fuzz_entry_points.cpp")
  target_include_directories(${target} PRIVATE "${root}" "${root}/tests")
  target_link_libraries(${target} PRIVATE pullvex::options pullvex::automation pullvex::queue pullvex::engine
    pullvex::profiles pullvex::core pullvex::platform pullvex::recursive pullvex::html_links)
endfunction()
