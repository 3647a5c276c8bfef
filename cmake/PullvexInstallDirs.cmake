# SPDX-License-Identifier: GPL-3.0-or-later
# The installed tree: programs in bin/, the worker and its transfer module in
# libexec/pullvex/worker/ (worker/wget, as in the build tree), images in share/pullvex/Images, catalogs in share/locale. The
# programs find these relative to their own directory (platform/program_layout.h).
include(GNUInstallDirs)
set(PULLVEX_INSTALL_WORKER_HOME "${CMAKE_INSTALL_LIBEXECDIR}/pullvex")
set(PULLVEX_INSTALL_WORKER_DIR "${PULLVEX_INSTALL_WORKER_HOME}/worker")
set(PULLVEX_INSTALL_DATA_DIR "${CMAKE_INSTALL_DATADIR}/pullvex")
set(PULLVEX_INSTALL_LOCALE_DIR "${CMAKE_INSTALL_LOCALEDIR}")

file(RELATIVE_PATH PULLVEX_REL_WORKER_HOME "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_PREFIX}/${PULLVEX_INSTALL_WORKER_HOME}")
file(RELATIVE_PATH PULLVEX_REL_DATA_DIR "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_PREFIX}/${PULLVEX_INSTALL_DATA_DIR}")
file(RELATIVE_PATH PULLVEX_REL_LOCALE_DIR "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LOCALEDIR}")

configure_file("${CMAKE_CURRENT_LIST_DIR}/pullvex_config.h.in" "${CMAKE_BINARY_DIR}/generated/pullvex_config.h" @ONLY)
target_include_directories(pullvex_options INTERFACE "${CMAKE_BINARY_DIR}/generated")
