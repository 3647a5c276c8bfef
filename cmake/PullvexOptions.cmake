# SPDX-License-Identifier: GPL-3.0-or-later
# One INTERFACE target carries the language standard, the warnings and the strict Qt
# defines; every target of the project links it.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_library(pullvex_options INTERFACE)
add_library(pullvex::options ALIAS pullvex_options)
target_compile_features(pullvex_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(pullvex_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -pedantic -Wnon-virtual-dtor>)
target_compile_definitions(pullvex_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
  _FILE_OFFSET_BITS=64
  PULLVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# The hardening that Debian's dpkg-buildflags gives (hardening=+all): stack protector
# and clash protection, _FORTIFY_SOURCE (with optimisation only), format checks, and
# relocations made read-only and bound at load (BIND_NOW).
option(PULLVEX_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)
if(PULLVEX_HARDENING)
  target_compile_options(pullvex_options INTERFACE -fstack-protector-strong -fstack-clash-protection -Wformat
    -Werror=format-security)
  if(NOT PULLVEX_SANITIZE)
    target_compile_definitions(pullvex_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  target_link_options(pullvex_options INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()

if(PULLVEX_SANITIZE)
  target_compile_options(pullvex_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(pullvex_options INTERFACE -fsanitize=address,undefined)
endif()

# pullvex_add_library(name SOURCES ... [DEPS ...]): a Qt-free subsystem library.
function(pullvex_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(pullvex_${name} STATIC)
  add_library(pullvex::${name} ALIAS pullvex_${name})
  target_sources(pullvex_${name} PRIVATE ${ARG_SOURCES})
  target_include_directories(pullvex_${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(pullvex_${name} PUBLIC pullvex::options ${ARG_DEPS})
endfunction()
