#!/bin/sh
# Pictures of the windows for the README, made under a virtual X server from
# a fresh copy of the demo directory: docs/screenshot-main.png (the main
# window with a listing), docs/screenshot-preview.png (the preview) and
# docs/screenshot-pack.png (the pack dialog).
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
shot() { xvfb-run -a -s '-screen 0 1280x1024x24' "$@"; }
shot "$BUILD/tests/tavrin-screenshot" "$DOCS/screenshot-main.png"
shot "$BUILD/tests/tavrin-screenshot-preview" "$DOCS/screenshot-preview.png"
# The pack is real: it runs on the copy above, after the other pictures.
shot "$BUILD/tests/tavrin-screenshot-pack" "$DOCS/screenshot-pack.png"
echo "screenshots: $DOCS/screenshot-main.png $DOCS/screenshot-preview.png $DOCS/screenshot-pack.png"
