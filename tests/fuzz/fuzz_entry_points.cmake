# SPDX-License-Identifier: GPL-3.0-or-later
# pullvex_fuzz_entry_points(target): adds the readers' entry points to target, shared by
# the fuzz targets (tests/fuzz) and the regression test (tests/fuzz_regressions). The
# automation readers are included once their sources exist; a source that the shell
# library does not carry yet is compiled in here.
function(pullvex_fuzz_entry_points target)
  set(root "${CMAKE_SOURCE_DIR}")
  target_sources(${target} PRIVATE "${root}/tests/fuzz/fuzz_entry_points.cpp")
  target_include_directories(${target} PRIVATE "${root}" "${root}/tests")
  set(shell_sources "")
  if(TARGET pullvex_shell)
    get_target_property(shell_sources pullvex_shell SOURCES)
  endif()
  foreach(piece clip_reader pattern_match script_template native_messaging)
    set(source "${root}/shell/${piece}.cpp")
    if(EXISTS "${source}" AND EXISTS "${root}/shell/${piece}.h")
      string(TOUPPER "${piece}" flag)
      target_compile_definitions(${target} PRIVATE PULLVEX_FUZZ_HAS_${flag})
      list(FIND shell_sources "${source}" in_shell)
      if(in_shell EQUAL -1)
        target_sources(${target} PRIVATE "${source}")
      endif()
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE pullvex::options pullvex::shell pullvex::queue pullvex::engine
    pullvex::profiles pullvex::core pullvex::platform pullvex::recursive)
endfunction()
