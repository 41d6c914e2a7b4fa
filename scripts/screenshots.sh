#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Pictures of the windows for the README, made under a virtual X server of
# 1280x800 with a window manager (openbox), so that they show the windows'
# frames, from a fresh copy of the demo directory: docs/screenshot-main.png
# (the enlarged main window with a listing), docs/screenshot-filter.png (the
# list narrowed by the filter), docs/screenshot-preview.png (the preview) and
# docs/screenshot-pack.png (the pack dialog over its main window).
# Usage: sh scripts/screenshots.sh BUILD_DIR
set -e
BUILD=$(cd "${1:-build}" && pwd)
DOCS=$(cd "$(dirname "$0")/.." && pwd)/docs
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
XDG_CONFIG_HOME="$WORK/profile"
export XDG_CONFIG_HOME
mkdir -p "$WORK/echomail" "$XDG_CONFIG_HOME" "$DOCS"
"$BUILD/tests/support/tavrin-fixture" demo "$WORK/echomail"
"$BUILD/app/tavrin-demo-profile" "$WORK/echomail"
command -v openbox >/dev/null || { echo "screenshots: openbox is needed (apt-get install openbox)"; exit 1; }
shot() {
    xvfb-run -a -s '-screen 0 1280x800x24' sh -c 'openbox >/dev/null 2>&1 & sleep 1; "$@"; r=$?; kill $! 2>/dev/null; exit $r' shot "$@"
}
shot "$BUILD/tests/tavrin-screenshot" "$DOCS/screenshot-main.png" "$DOCS/screenshot-filter.png" "müller"
shot "$BUILD/tests/tavrin-screenshot-preview" "$DOCS/screenshot-preview.png"
# The pack is real: it runs on the copy above, after the other pictures.
shot "$BUILD/tests/tavrin-screenshot-pack" "$DOCS/screenshot-pack.png"
echo "screenshots: $DOCS/screenshot-main.png $DOCS/screenshot-filter.png $DOCS/screenshot-preview.png $DOCS/screenshot-pack.png"
