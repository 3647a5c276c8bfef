# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` lays out (directories in PullvexInstallDirs.cmake):
#   bin/pullvex, bin/pullvex-cmd, bin/pullvex-browser-host
#   libexec/pullvex/worker/wget and libpullvex-transfer.so, libpullvex-html.so beside it
#   share/pullvex/Images/                  toolbar, list and state images
#   share/applications/, share/metainfo/, share/icons/hicolor/scalable/apps/
#   share/locale/<lang>/LC_MESSAGES/Pullvex.mo   (locale/CMakeLists.txt)
#   share/icons/hicolor/<size>/apps/org.pullvex.Pullvex.png
#   share/man/man1/*.1.gz
#   share/doc/pullvex/copyright, changelog.gz
# More files join through install() calls of their own folders or here.
set(PULLVEX_APP_ID org.pullvex.Pullvex)
set(PULLVEX_DIST_DIR "${CMAKE_SOURCE_DIR}/dist")

if(PULLVEX_BUILD_GUI)
  install(TARGETS pullvex RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
install(TARGETS pullvex-cmd RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The browser extension's native messaging host: its manifest names it beside pullvex-cmd.
install(TARGETS pullvex-browser-host RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(TARGETS pullvex_worker_program RUNTIME DESTINATION "${PULLVEX_INSTALL_WORKER_DIR}")
install(TARGETS pullvex_transfer pullvex_html LIBRARY DESTINATION "${PULLVEX_INSTALL_WORKER_DIR}")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/Images" DESTINATION "${PULLVEX_INSTALL_DATA_DIR}")

install(FILES "${PULLVEX_DIST_DIR}/${PULLVEX_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
configure_file("${PULLVEX_DIST_DIR}/${PULLVEX_APP_ID}.metainfo.xml" "${CMAKE_BINARY_DIR}/dist/${PULLVEX_APP_ID}.metainfo.xml"
  @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/dist/${PULLVEX_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${CMAKE_SOURCE_DIR}/Images/pullvex.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

if(PULLVEX_BUILD_GUI)
  # The icon also as PNGs in the hicolor sizes, under the application's id, rendered
  # from the SVG at build time.
  set(pullvex_icon_pngs "")
  foreach(size 16 22 24 32 48 64 128 256)
    set(png "${CMAKE_BINARY_DIR}/icons/${size}/${PULLVEX_APP_ID}.png")
    add_custom_command(OUTPUT "${png}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/icons/${size}"
      COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:pullvex_icon_png>
              "${CMAKE_SOURCE_DIR}/Images/pullvex.svg" ${size} "${png}"
      DEPENDS pullvex_icon_png "${CMAKE_SOURCE_DIR}/Images/pullvex.svg" VERBATIM)
    list(APPEND pullvex_icon_pngs "${png}")
    install(FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
  endforeach()
  add_custom_target(pullvex_icon_pngs ALL DEPENDS ${pullvex_icon_pngs})
endif()

# Man pages and the changelog go compressed, as Debian keeps them (gzip -9n: no name,
# no time stamp, so the bytes do not change from build to build).
find_program(PULLVEX_GZIP gzip REQUIRED)
set(pullvex_compressed "")
function(pullvex_compressed_copy source target)
  add_custom_command(OUTPUT "${target}" COMMAND "${PULLVEX_GZIP}" -9n -c "${source}" > "${target}"
    DEPENDS "${source}" VERBATIM)
  set(pullvex_compressed ${pullvex_compressed} "${target}" PARENT_SCOPE)
endfunction()
set(pullvex_man_pages "${PULLVEX_WORKER_MANUAL_PAGE}")
foreach(page pullvex pullvex-cmd pullvex-browser-host)
  configure_file("${PULLVEX_DIST_DIR}/${page}.1.in" "${CMAKE_BINARY_DIR}/man/${page}.1" @ONLY)
  list(APPEND pullvex_man_pages "${CMAKE_BINARY_DIR}/man/${page}.1")
endforeach()
foreach(page IN LISTS pullvex_man_pages)
  pullvex_compressed_copy("${page}" "${page}.gz")
  install(FILES "${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endforeach()
pullvex_compressed_copy("${PULLVEX_DIST_DIR}/changelog" "${CMAKE_BINARY_DIR}/dist/changelog.gz")
add_custom_target(pullvex_compressed_docs ALL DEPENDS ${pullvex_compressed})
add_dependencies(pullvex_compressed_docs pullvex_worker_manual)
# The licence and the changelog, where a Debian package keeps them.
install(FILES "${PULLVEX_DIST_DIR}/copyright" "${CMAKE_BINARY_DIR}/dist/changelog.gz"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/pullvex")

# cpack -G DEB: a .deb with dependencies from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME pullvex)
set(CPACK_PACKAGE_VENDOR "The Pullvex developers")
set(CPACK_PACKAGE_CONTACT "The Pullvex developers <pullvex@pullvex.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Download manager for HTTP, HTTPS and FTP with segmented downloads")
set(CPACK_PACKAGE_DESCRIPTION
  "Pullvex keeps a queue of downloads, each with a save folder, a download
profile and optional credentials, and shows progress, speed, time left,
state and log for each. One download can be split into byte ranges fetched
in parallel by separate worker processes built on libcurl.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://pullvex.org")
set(CPACK_PACKAGE_INSTALL_DIRECTORY pullvex)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded as plugins, so dpkg-shlibdeps cannot see them: the SVG images and the
# display platforms.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The XDG download folder of the first start, and Qt's own translations (qtbase_*.qm)
# for the standard dialogs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-user-dirs, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
if(PULLVEX_DEBIAN_CONFFILES)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PULLVEX_DEBIAN_CONFFILES}")
endif()
include(CPack)
