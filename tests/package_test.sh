#!/bin/sh
# Builds the Debian package from the build tree with cpack into a temporary
# directory and checks what it installs and which libraries it declares.
#   package_test.sh BUILD_DIR WITH_PROGRAM(0|1) WITH_HELP(0|1)
# Exit code 77 (skipped) where dpkg-deb is not available.
set -eu
build=$1
with_program=$2
with_help=$3

if ! command -v dpkg-deb >/dev/null 2>&1 || ! command -v cpack >/dev/null 2>&1; then
  echo "dpkg-deb or cpack not found: skipped"
  exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! cpack -G DEB -B "$tmp" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  echo "FAIL: cpack did not build the package"
  exit 1
fi
deb=$(ls "$tmp"/tavrin_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$tmp/cpack.log"; echo "FAIL: no tavrin_*.deb"; exit 1; }

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$tmp/files"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
has() { grep -qx "$1" "$tmp/files" || fail "package lacks $1"; }

has /usr/bin/tavrin-cli
if [ "$with_program" = 1 ]; then
  has /usr/bin/tavrin
fi
if [ "$with_help" = 1 ]; then
  has /usr/share/tavrin/TAVRIN10.HLP
  has /usr/share/applications/tavrin.desktop
  for size in 16 32 48 64 128 256; do
    has /usr/share/icons/hicolor/${size}x${size}/apps/tavrin.png
  done
  has /usr/share/icons/hicolor/scalable/apps/tavrin.svg
fi
# Only the two programs go into bin: no test or benchmark binaries.
grep '^/usr/bin/.' "$tmp/files" | grep -vx -e /usr/bin/tavrin -e /usr/bin/tavrin-cli |
  while read -r extra; do echo "FAIL: unexpected $extra"; done | grep . && failed=1

[ "$(dpkg-deb -f "$deb" Package)" = tavrin ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Section)" = mail ] || fail "section"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | grep -q 'libc6' || fail "Depends does not name libc6"
if [ "$with_program" = 1 ]; then
  echo "$depends" | grep -q 'libqt6' || fail "Depends does not name the Qt 6 libraries"
fi

# The desktop entry starts a program the package installs, with its icon.
if [ "$with_help" = 1 ]; then
  mkdir "$tmp/root"
  dpkg-deb -x "$deb" "$tmp/root"
  entry="$tmp/root/usr/share/applications/tavrin.desktop"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  icon_name=$(sed -n 's/^Icon=//p' "$entry")
  if [ "$with_program" = 1 ]; then
    [ -x "$tmp/root/usr/bin/$exec_name" ] || fail "desktop entry runs $exec_name, which is not in /usr/bin"
  fi
  [ -f "$tmp/root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || fail "desktop entry names icon $icon_name"
fi

[ "$failed" = 0 ] && echo "package $(basename "$deb") OK"
exit "$failed"
