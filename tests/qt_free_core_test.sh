#!/usr/bin/env bash
# The core libraries must not reach Qt: no Qt symbol may be referenced by their objects.
# Usage: qt_free_core_test.sh <library files...>
set -u
status=0
for lib in "$@"; do
  [ -f "$lib" ] || { echo "missing library: $lib"; status=1; continue; }
  hits=$(nm -C --undefined-only "$lib" 2>/dev/null | grep -E ' (Q[A-Z][A-Za-z]+::|q[A-Z][A-Za-z]+\(|qt_)' | head -5)
  if [ -n "$hits" ]; then
    echo "$lib references Qt:"; echo "$hits"; status=1
  fi
done
[ $status -eq 0 ] && echo "Qt-free: $#" libraries
exit $status
