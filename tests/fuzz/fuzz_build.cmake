# SPDX-License-Identifier: GPL-3.0-or-later
# Hooked into the project by scripts/fuzz.sh (CMAKE_PROJECT_Pullvex_INCLUDE): once the
# top-level list has defined every library, the fuzz targets are added. The ordinary
# build never sees them.
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}"
  CALL include "${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_targets.cmake")
