# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the bench scripts: hands one download to the running program and waits for it.
# pullvex_download BUILD_DIR URL CONFIG SAVEDIR FILE BOUND_SECONDS
#   sends `pullvex-cmd DOWNLOAD` until the program takes it, then waits until SAVEDIR/FILE is
#   there and no block file is left; returns 1 when either does not happen. Short pauses
#   between the tries and the looks, so the figure is the program's, not the polling's.
pullvex_download() {
  local build=$1 url=$2 config=$3 savedir=$4 file=$5 bound=$6 taken=0
  for _ in $(seq 1000); do
    "$build/pullvex-cmd" DOWNLOAD "URL=$url" "CONFIG=$config" "SAVEDIR=$savedir" >/dev/null 2>&1 && { taken=1; break; }
    sleep 0.002
  done
  [ $taken = 1 ] || return 1
  local deadline=$(($(date +%s) + bound))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    if [ -f "$savedir/$file" ] && ! ls "$savedir" | grep -q '\.block\.'; then return 0; fi
    sleep 0.002
  done
  return 1
}
