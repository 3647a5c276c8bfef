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
            usr/share/locale/de/LC_MESSAGES/Pullvex.mo usr/share/man/man1/pullvex-worker.1.gz \
            usr/share/man/man1/pullvex.1.gz usr/share/man/man1/pullvex-cmd.1.gz \
            usr/share/man/man1/pullvex-browser-host.1.gz \
            usr/share/icons/hicolor/48x48/apps/org.pullvex.Pullvex.png \
            usr/share/icons/hicolor/256x256/apps/org.pullvex.Pullvex.png \
            usr/share/doc/pullvex/copyright usr/share/doc/pullvex/changelog.gz; do
  [ -e "$scratch/root/$file" ] || { echo "missing from the package: $file"; exit 1; }
done
# The browsers' manifests: Chromium's under /etc as a configuration file, each naming
# the packaged host; nothing under /etc/opt (Chrome's is per user) or /usr/local.
for manifest in etc/chromium/native-messaging-hosts/pullvex.browser_host.json \
                usr/lib/mozilla/native-messaging-hosts/pullvex.browser_host.json; do
  grep -q '"path": "/usr/bin/pullvex-browser-host"' "$scratch/root/$manifest" ||
    { echo "$manifest does not name /usr/bin/pullvex-browser-host"; exit 1; }
done
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)
for conffile in /etc/chromium/native-messaging-hosts/pullvex.browser_host.json; do
  echo "$conffiles" | grep -qx "$conffile" || { echo "not a conffile: $conffile"; exit 1; }
done
[ ! -e "$scratch/root/usr/local" ] || { echo "the package has files under /usr/local"; exit 1; }
[ ! -e "$scratch/root/etc/opt" ] || { echo "the package has files under /etc/opt"; exit 1; }

# Debian's checks at their default level: no error and no warning.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" || { echo "lintian finds fault with $deb"; exit 1; }

# Hardened as dpkg-buildflags has it: every program and module calls the stack
# protector, binds its symbols at load, and the programs call fortified functions.
for elf in usr/bin/pullvex usr/bin/pullvex-cmd usr/bin/pullvex-browser-host usr/libexec/pullvex/worker/wget \
           usr/libexec/pullvex/worker/libpullvex-transfer.so usr/libexec/pullvex/worker/libpullvex-html.so; do
  symbols=$(nm -D "$scratch/root/$elf")
  echo "$symbols" | grep -q ' U __stack_chk_fail' || { echo "$elf: no stack protector"; exit 1; }
  readelf -d "$scratch/root/$elf" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || { echo "$elf: not bound at load (no BIND_NOW)"; exit 1; }
done
for elf in usr/bin/pullvex usr/libexec/pullvex/worker/wget usr/libexec/pullvex/worker/libpullvex-transfer.so; do
  nm -D "$scratch/root/$elf" | grep -Eq ' U __[a-z_]+_chk' || { echo "$elf: no fortified calls"; exit 1; }
done
for program in usr/bin/pullvex usr/bin/pullvex-cmd usr/libexec/pullvex/worker/wget; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$scratch/root/$program" --version)
  case "$out" in
    *"$version"*) ;;
    *) echo "$program --version said: $out"; exit 1 ;;
  esac
done
echo "package ok: $deb"
