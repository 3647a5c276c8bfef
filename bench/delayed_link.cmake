# SPDX-License-Identifier: GPL-3.0-or-later
# The delaying link of bench/delayed_link_vs_peers.sh (an NFQUEUE queue that holds every
# packet for a fixed time), built where libnetfilter-queue-dev is installed.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PULLVEX_NFQUEUE QUIET IMPORTED_TARGET libnetfilter_queue)
endif()
if(PULLVEX_NFQUEUE_FOUND)
  add_executable(pullvex_delay_link "${CMAKE_CURRENT_SOURCE_DIR}/delay_link.cpp")
  target_link_libraries(pullvex_delay_link PRIVATE pullvex::options PkgConfig::PULLVEX_NFQUEUE)
  set_target_properties(pullvex_delay_link PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endif()
