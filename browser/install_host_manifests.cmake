# SPDX-License-Identifier: GPL-3.0-or-later
# Runs during an install (browser/CMakeLists.txt): writes the native messaging manifests
# for the prefix of this install and installs them where the browsers read them.
# Chrome's system folder is /etc/opt/chrome, which a Debian package must not use
# (/etc/opt belongs to packages under /opt): Chrome finds the host per user, through
# pullvex-cmd --install-browser-host.
# Chromium reads system manifests under /etc only, Firefox under
# <prefix>/lib/mozilla. A prefix other than /usr keeps the Chromium ones in its own etc/,
# so that an install never writes outside its prefix (and DESTDIR).
set(PULLVEX_BROWSER_HOST_PATH "${CMAKE_INSTALL_PREFIX}/${PULLVEX_HOST_BINDIR}/pullvex-browser-host")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(pullvex_etc "/etc")
else()
  set(pullvex_etc "${CMAKE_INSTALL_PREFIX}/etc")
endif()

# One staging folder per destination, so that installs side by side do not share one.
string(SHA1 pullvex_install_key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(pullvex_stage "${PULLVEX_MANIFEST_STAGE}/${pullvex_install_key}")
foreach(family chromium firefox)
  configure_file("${PULLVEX_MANIFEST_SOURCES}/native-host-${family}.json.in"
    "${pullvex_stage}/${family}/${PULLVEX_BROWSER_HOST_NAME}.json" @ONLY)
endforeach()

set(pullvex_chromium "${pullvex_stage}/chromium/${PULLVEX_BROWSER_HOST_NAME}.json")
file(INSTALL DESTINATION "${pullvex_etc}/chromium/native-messaging-hosts" TYPE FILE FILES "${pullvex_chromium}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/mozilla/native-messaging-hosts" TYPE FILE
  FILES "${pullvex_stage}/firefox/${PULLVEX_BROWSER_HOST_NAME}.json")
