# SPDX-License-Identifier: GPL-3.0-or-later
if(TARGET pullvex::engine)
  pullvex_add_test(engine_reports_test
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/text_format_test.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/rate_sampler_test.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/report_processing_test.cpp
    DEPS pullvex::engine)
endif()
