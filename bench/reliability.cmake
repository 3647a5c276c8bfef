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
