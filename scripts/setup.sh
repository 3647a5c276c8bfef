#!/usr/bin/env bash
# Installs every Debian package Pullvex needs, then configures and builds it.
# Safe to run again: apt skips what is there, CMake rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-l10n-tools libxcb1-dev
  libcurl4-openssl-dev libidn2-dev libmodest-dev gettext
  libgtest-dev libgmock-dev libbenchmark-dev
  nginx-light python3-pyftpdlib tinyproxy
  xvfb xauth xclip x11-apps x11-utils imagemagick
  curl wget aria2 axel lftp hyperfine time attr libfaketime python3.11-doc postgresql-doc-15
  iptables libnetfilter-queue-dev
  clang clang-format libclang-rt-14-dev
  fonts-dejavu-core locales
  nlohmann-json3-dev chromium
  desktop-file-utils appstream dpkg-dev file xdg-user-dirs lintian binutils
  dbus qt6-translations-l10n uidmap
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Tests that act as a second user run, for a user other than root, as root of a user
# namespace of their own; that needs subordinate ids, which useradd gives new users.
if [ "$(id -u)" -ne 0 ]; then
  user=$(id -un)
  if ! grep -q "^$user:" /etc/subuid 2>/dev/null || ! grep -q "^$user:" /etc/subgid 2>/dev/null; then
    first=$(awk -F: 'BEGIN { m = 100000 } { if ($2 + $3 > m) m = $2 + $3 } END { print m }' /etc/subuid /etc/subgid 2>/dev/null)
    "${sudo_cmd[@]}" usermod --add-subuids "$first-$((first + 65535))" --add-subgids "$first-$((first + 65535))" "$user"
  fi
fi

build_type=${PULLVEX_BUILD_TYPE:-RelWithDebInfo}
cmake -S . -B "${PULLVEX_BUILD_DIR:-build}" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" ${PULLVEX_CMAKE_ARGS:-}
cmake --build "${PULLVEX_BUILD_DIR:-build}" -j "$(nproc)"
