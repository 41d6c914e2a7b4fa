#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the build tree with cpack into a temporary
# directory and checks what it installs, which libraries it declares, that
# the Debian tools accept it (lintian, man, appstreamcli,
# desktop-file-validate), that every place shows the one version, and that
# `make install` stages the same files and `make uninstall` removes them.
#   package_test.sh SOURCE_DIR BUILD_DIR WITH_PROGRAM(0|1) WITH_HELP(0|1)
# Exit code 77 (skipped) where dpkg-deb is not available.
set -eu
src=$1
build=$2
with_program=$3
with_help=$4

if ! command -v dpkg-deb >/dev/null 2>&1 || ! command -v cpack >/dev/null 2>&1; then
  echo "dpkg-deb or cpack not found: skipped"
  exit 77
fi
missing=""
for tool in lintian man appstreamcli desktop-file-validate; do
  command -v $tool >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  echo "FAIL: not installed:$missing (sh scripts/install-deps.sh installs them)"
  exit 1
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

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort >"$tmp/files"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
has() { grep -qx "$1" "$tmp/files" || fail "package lacks $1"; }

doc=/usr/share/doc/tavrin
has /usr/bin/tavrin-cli
has $doc/copyright
has $doc/changelog.gz
has $doc/LICENSE
has /usr/share/man/man1/tavrin-cli.1.gz
has /usr/share/bash-completion/completions/tavrin-cli
if [ "$with_program" = 1 ]; then
  has /usr/bin/tavrin
  has /usr/share/man/man1/tavrin.1.gz
fi
app_id=""
if [ "$with_help" = 1 ]; then
  has /usr/share/tavrin/TAVRIN10.HLP
  metainfo=$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' "$tmp/files" || true)
  [ "$(echo "$metainfo" | grep -c .)" = 1 ] || fail "package holds not exactly one metainfo file: $metainfo"
  app_id=$(basename "$metainfo" .metainfo.xml)
  has /usr/share/applications/$app_id.desktop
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
dpkg-deb -f "$deb" Maintainer | grep -q '<.*@.*>' || fail "maintainer without address"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | grep -q 'libc6' || fail "Depends does not name libc6"
if [ "$with_program" = 1 ]; then
  echo "$depends" | grep -q 'libqt6' || fail "Depends does not name the Qt 6 libraries"
fi

root="$tmp/root"
mkdir "$root"
dpkg-deb -x "$deb" "$root"

# The license: the GPL 3 as Debian ships it, named so in the copyright file.
cmp -s "$root$doc/LICENSE" "$src/LICENSE" || fail "LICENSE differs from the source tree's"
if [ -f /usr/share/common-licenses/GPL-3 ]; then
  cmp -s "$src/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not Debian's GPL-3 text"
fi
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$root$doc/copyright" || fail "copyright is not machine-readable"
grep -q '^License: GPL-3+$' "$root$doc/copyright" || fail "copyright does not name GPL-3+"

# One version everywhere: package, changelog, --version of both programs,
# AppStream release, manual pages.
version=$(dpkg-deb -f "$deb" Version)
echo "Version: $version"
changelog_version=$(zcat "$root$doc/changelog.gz" | sed -n '1s/^tavrin (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] ||
  fail "latest changelog entry is $changelog_version, the package $version (add an entry to packaging/changelog.in)"
cli_version=$("$root/usr/bin/tavrin-cli" --version | head -n 1)
[ "$cli_version" = "tavrin-cli $version" ] || fail "tavrin-cli --version says '$cli_version'"
if [ "$with_program" = 1 ]; then
  # No display needed for the version.
  gui_version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$root/usr/bin/tavrin" --version | head -n 1) || true
  [ "$gui_version" = "tavrin $version" ] || fail "tavrin --version says '$gui_version'"
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/tavrin" --help |
    grep -q -- '--version' || fail "tavrin --help does not show its options"
fi

# Manual pages: man renders them without a warning.
for page in tavrin-cli tavrin; do
  [ "$page" = tavrin ] && [ "$with_program" != 1 ] && continue
  file="$root/usr/share/man/man1/$page.1.gz"
  if ! MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$file" >"$tmp/$page.txt" 2>"$tmp/$page.err"; then
    fail "man -l $page.1.gz failed"
  fi
  if [ -s "$tmp/$page.err" ]; then
    cat "$tmp/$page.err"
    fail "man warns about $page.1"
  fi
  grep -q "^NAME" "$tmp/$page.txt" && grep -q "^EXIT STATUS" "$tmp/$page.txt" &&
    grep -q "^EXAMPLES" "$tmp/$page.txt" || fail "$page.1 lacks NAME, EXIT STATUS or EXAMPLES"
  grep -q "Tavrin $version" "$tmp/$page.txt" || fail "$page.1 does not name version $version"
done
# Every command of the program's usage is in its manual.
"$root/usr/bin/tavrin-cli" --help | sed -n 's/^  tavrin-cli \([a-z][a-z]*\).*/\1/p' | while read -r cmd; do
  grep -Eq "^       $cmd( |\$)" "$tmp/tavrin-cli.txt" || echo "FAIL: tavrin-cli.1 does not describe $cmd"
done | grep . && failed=1

# ... and every option it names.
"$root/usr/bin/tavrin-cli" --help | grep -o -- '--[a-z][a-z-]*' | sort -u | while read -r opt; do
  grep -q -- "$opt" "$tmp/tavrin-cli.txt" || echo "FAIL: tavrin-cli.1 does not describe $opt"
done | grep . && failed=1

# AppStream data and desktop entry under one id, both valid.
if [ -n "$app_id" ]; then
  xml="$root/usr/share/metainfo/$app_id.metainfo.xml"
  entry="$root/usr/share/applications/$app_id.desktop"
  grep -q "<id>$app_id</id>" "$xml" || fail "metainfo id is not $app_id"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$xml" ||
    fail "metainfo does not launch $app_id.desktop"
  grep -q "<release version=\"$version\"" "$xml" || fail "metainfo has no release $version"
  appstreamcli validate --no-net "$xml" || fail "appstreamcli validate"
  desktop-file-validate "$entry" || fail "desktop-file-validate"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  icon_name=$(sed -n 's/^Icon=//p' "$entry")
  if [ "$with_program" = 1 ]; then
    [ -x "$root/usr/bin/$exec_name" ] || fail "desktop entry runs $exec_name, which is not in /usr/bin"
  fi
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || fail "desktop entry names icon $icon_name"
fi

# lintian: no errors; warnings are shown (each is justified in the release
# notes or fixed).
lintian --tag-display-limit 0 "$deb" >"$tmp/lintian.txt" 2>&1 || true
cat "$tmp/lintian.txt"
grep -q '^E: ' "$tmp/lintian.txt" && fail "lintian reports errors"

# make install DESTDIR=... PREFIX=/usr stages what the package holds, and
# make uninstall takes it away again.
stage="$tmp/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; fail "cmake --install"; }
(cd "$stage" && find . ! -type d) | sed 's|^\.||' | sort >"$tmp/staged"
if ! cmp -s "$tmp/files" "$tmp/staged"; then
  diff "$tmp/files" "$tmp/staged" || true
  fail "make install stages other files than the package holds"
fi
DESTDIR="$stage" sh "$src/scripts/uninstall.sh" "$build" /usr >/dev/null
left=$(cd "$stage" && find . ! -type d)
[ -z "$left" ] || fail "make uninstall left: $left"
[ ! -e "$stage/usr/share/tavrin" ] || fail "make uninstall left /usr/share/tavrin"

[ "$failed" = 0 ] && echo "package $(basename "$deb") OK"
exit "$failed"
