#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# cpack -G DEB builds the package into a temp folder; its dependencies come from
# dpkg-shlibdeps (Qt, libcurl, the C library), its files unpack into a scratch
# root, and the unpacked programs run from there.
# Usage: debian_package_test.sh <cpack> <build dir> <version>
set -eu
cpack=$1 build=$2 version=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pullvex-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && "$cpack" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; exit 1; }
deb="$scratch/out/pullvex_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no package $deb"; ls "$scratch/out"; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libc6 libcurl4 libmodest0 libqt6core6 libqt6widgets6 libqt6svg6 qt6-qpa-plugins; do
  case ", $depends," in
    *", $needed "*|*", $needed,"*) ;;
    *) echo "the package does not depend on $needed"; exit 1 ;;
  esac
done

case "$(dpkg-deb -f "$deb" Recommends)" in
  *qt6-translations-l10n*) ;;
  *) echo "the package does not recommend Qt's translations"; exit 1 ;;
esac

dpkg-deb -x "$deb" "$scratch/root"
for file in usr/bin/pullvex usr/bin/pullvex-cmd usr/libexec/pullvex/worker/wget \
            usr/libexec/pullvex/worker/libpullvex-transfer.so usr/libexec/pullvex/worker/libpullvex-html.so \
            usr/share/applications/org.pullvex.Pullvex.desktop \
            usr/share/metainfo/org.pullvex.Pullvex.metainfo.xml \
            usr/share/locale/de/LC_MESSAGES/Pullvex.mo usr/share/man/man1/pullvex-worker.1 \
            usr/share/doc/pullvex/copyright; do
  [ -e "$scratch/root/$file" ] || { echo "missing from the package: $file"; exit 1; }
done
# The browsers' manifests: Chromium's under /etc as configuration files, each naming
# the packaged host; nothing under /usr/local.
for manifest in etc/chromium/native-messaging-hosts/pullvex.browser_host.json \
                etc/opt/chrome/native-messaging-hosts/pullvex.browser_host.json \
                usr/lib/mozilla/native-messaging-hosts/pullvex.browser_host.json; do
  grep -q '"path": "/usr/bin/pullvex-browser-host"' "$scratch/root/$manifest" ||
    { echo "$manifest does not name /usr/bin/pullvex-browser-host"; exit 1; }
done
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)
for conffile in /etc/chromium/native-messaging-hosts/pullvex.browser_host.json \
                /etc/opt/chrome/native-messaging-hosts/pullvex.browser_host.json; do
  echo "$conffiles" | grep -qx "$conffile" || { echo "not a conffile: $conffile"; exit 1; }
done
[ ! -e "$scratch/root/usr/local" ] || { echo "the package has files under /usr/local"; exit 1; }
for program in usr/bin/pullvex usr/bin/pullvex-cmd usr/libexec/pullvex/worker/wget; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$scratch/root/$program" --version)
  case "$out" in
    *"$version"*) ;;
    *) echo "$program --version said: $out"; exit 1 ;;
  esac
done
echo "package ok: $deb"
