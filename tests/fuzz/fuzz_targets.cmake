# SPDX-License-Identifier: GPL-3.0-or-later
# libFuzzer targets, one per reader of outside bytes, plus the seed writer. Built only
# by scripts/fuzz.sh, with clang and -fsanitize=fuzzer,address,undefined.
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_entry_points.cmake)

add_library(pullvex_fuzz_entry_points STATIC)
pullvex_fuzz_entry_points(pullvex_fuzz_entry_points)
target_include_directories(pullvex_fuzz_entry_points PUBLIC "${CMAKE_SOURCE_DIR}/tests")

set(PULLVEX_FUZZ_TARGETS iff profile url_list settings report report_processing init_message command_line
  html_links clip_reader pattern_match script_template native_messaging)

foreach(name IN LISTS PULLVEX_FUZZ_TARGETS)
  add_executable(fuzz_${name} "${CMAKE_CURRENT_LIST_DIR}/fuzz_main.cpp")
  target_compile_definitions(fuzz_${name} PRIVATE PULLVEX_FUZZ_TARGET="${name}")
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE pullvex::options pullvex_fuzz_entry_points)
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
endforeach()

add_executable(fuzz_seeds "${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds.cpp")
target_include_directories(fuzz_seeds PRIVATE "${CMAKE_SOURCE_DIR}")
target_link_libraries(fuzz_seeds PRIVATE pullvex::options pullvex::automation pullvex::queue pullvex::engine
  pullvex::profiles pullvex::core pullvex::platform)
set_target_properties(fuzz_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")

# What scripts/fuzz.sh runs, in this order.
file(WRITE "${CMAKE_BINARY_DIR}/fuzz/targets.txt" "")
foreach(name IN LISTS PULLVEX_FUZZ_TARGETS)
  file(APPEND "${CMAKE_BINARY_DIR}/fuzz/targets.txt" "${name}\n")
endforeach()
