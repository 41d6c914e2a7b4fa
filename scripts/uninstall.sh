#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Removes what `make install` put under DESTDIR/PREFIX: the file list comes
# from a staging install of the same build, so it is exactly what the
# install rules write, whether or not the install manifest is still there.
# Usage: sh scripts/uninstall.sh BUILD_DIR PREFIX   (DESTDIR from the environment)
set -eu
build=$1
prefix=$2
[ -f "$build/CMakeCache.txt" ] || { echo "uninstall: $build is not configured" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
root=${DESTDIR:-}
(cd "$stage" && find . ! -type d) | sed 's|^\.||' | while read -r f; do
  if [ -e "$root$f" ] || [ -L "$root$f" ]; then
    rm -f "$root$f" && echo "removed $root$f"
  fi
done
# Directories of the project itself; shared ones (bin, share/man/man1, ...)
# stay, since other packages use them.
for d in "$prefix/share/tavrin" "$prefix/share/doc/tavrin"; do
  [ -d "$root$d" ] && rmdir "$root$d" 2>/dev/null && echo "removed $root$d/"
done
exit 0
