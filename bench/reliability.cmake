# SPDX-License-Identifier: GPL-3.0-or-later
# The reliability part: the fault tests and the fuzz regression replays join the
# ordinary test suite from here (until the test list names their folders itself), and
# the download bench that bench/run_all.sh drives.
if(PULLVEX_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  if(NOT TARGET fuzz_regressions_test)
    add_subdirectory("${CMAKE_SOURCE_DIR}/tests/fuzz_regressions" "${CMAKE_BINARY_DIR}/tests/fuzz_regressions")
  endif()
  if(NOT TARGET fault_test)
    add_subdirectory("${CMAKE_SOURCE_DIR}/tests/faults" "${CMAKE_BINARY_DIR}/tests/faults")
  endif()
endif()

# Pullvex's segmented download through the real launcher, port and worker.
if(TARGET pullvex_engine_rig AND TARGET pullvex_shell AND TARGET pullvex_queue)
  add_executable(segmented_download_bench "${CMAKE_CURRENT_LIST_DIR}/segmented_download_bench.cpp")
  set_target_properties(segmented_download_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  target_link_libraries(segmented_download_bench PRIVATE pullvex_engine_rig pullvex::shell pullvex::queue)
  add_dependencies(segmented_download_bench pullvex_worker_program)
endif()
