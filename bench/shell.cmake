# SPDX-License-Identifier: GPL-3.0-or-later
# The frame: start-up with 255 queued rows, and the event loop's CPU share under 100
# report senders. Prints its figures; run <build>/bench/shell_bench.
if(PULLVEX_BUILD_GUI)
  add_executable(shell_bench "${CMAKE_CURRENT_LIST_DIR}/shell_bench.cpp")
  set_target_properties(shell_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  target_include_directories(shell_bench PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(shell_bench PRIVATE pullvex_app_qt pullvex::queue pullvex::worker pullvex::html_links pullvex_test_support Qt6::Test)
  add_dependencies(shell_bench pullvex)
endif()
