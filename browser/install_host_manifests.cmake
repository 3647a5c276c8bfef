# SPDX-License-Identifier: GPL-3.0-or-later
# Runs during an install (browser/CMakeLists.txt): writes the native messaging manifests
# for the prefix of this install and installs them where the browsers read them.
# Chrome's system folder is /etc/opt/chrome, which a Debian package must not use
# (/etc/opt belongs to packages under /opt): Chrome finds the host per user, through
# pullvex-cmd --install-browser-host.
# Chromium reads system manifests under /etc/chromium only, Firefox under /usr/lib/mozilla:
# only the prefix /usr (a package, or DESTDIR staging for one) has a place a browser
# reads. Any other prefix writes none; its users run pullvex-cmd --install-browser-host.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "No browser host manifests for the prefix ${CMAKE_INSTALL_PREFIX}: no browser reads them there "
    "(each user runs pullvex-cmd --install-browser-host)")
  return()
endif()
set(PULLVEX_BROWSER_HOST_PATH "/usr/${PULLVEX_HOST_BINDIR}/pullvex-browser-host")

# One staging folder per destination, so that installs side by side do not share one.
string(SHA1 pullvex_install_key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(pullvex_stage "${PULLVEX_MANIFEST_STAGE}/${pullvex_install_key}")
foreach(family chromium firefox)
  configure_file("${PULLVEX_MANIFEST_SOURCES}/native-host-${family}.json.in"
    "${pullvex_stage}/${family}/${PULLVEX_BROWSER_HOST_NAME}.json" @ONLY)
endforeach()

file(INSTALL DESTINATION "/etc/chromium/native-messaging-hosts" TYPE FILE
  FILES "${pullvex_stage}/chromium/${PULLVEX_BROWSER_HOST_NAME}.json")
file(INSTALL DESTINATION "/usr/lib/mozilla/native-messaging-hosts" TYPE FILE
  FILES "${pullvex_stage}/firefox/${PULLVEX_BROWSER_HOST_NAME}.json")
