#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts tavrin on the demo echomail directory with a private profile under
# the build tree, so the user's own profile is not touched.
# Usage: sh scripts/demo.sh BUILD_DIR
set -e
BUILD=$(cd "${1:-build}" && pwd)
DEMO="$BUILD/demo"
MAIL="$DEMO/echomail"
XDG_CONFIG_HOME="$DEMO/profile"
export XDG_CONFIG_HOME

if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$QT_QPA_PLATFORM" ]; then
    echo "demo: no display. Run it under a virtual X server instead:"
    echo "    xvfb-run -a -s '-screen 0 1280x1024x24' make demo"
    echo "or set DISPLAY to a running X server."
    exit 1
fi

# A fresh demo directory each time: what the demo undeletes or packs is
# thrown away with it.
rm -rf "$MAIL"
mkdir -p "$MAIL" "$XDG_CONFIG_HOME"
"$BUILD/tests/support/tavrin-fixture" demo "$MAIL"
"$BUILD/app/tavrin-demo-profile" "$MAIL"
echo "demo: areas in $MAIL, profile in $XDG_CONFIG_HOME/tavrin.ini"
exec "$BUILD/app/tavrin"
