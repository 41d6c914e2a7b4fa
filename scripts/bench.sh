#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the benchmark of a build and prints its table.
#   sh scripts/bench.sh BUILD
# The base is built once under BUILD/bench-data and reused by later runs.
set -eu
BUILD=${1:-build}
bin="$BUILD/bench/tavrin-bench"
if [ ! -x "$bin" ]; then
  echo "bench: $bin is missing (configure with -DTAVRIN_BENCH=ON and build)" >&2
  exit 2
fi
"$bin" --dir "$BUILD/bench-data"
# The listing and undelete figures with their ratios to the floors; the
# fixtures are generated into the same directory (never committed).
figures="$BUILD/bench/tavrin-figures"
if [ -x "$figures" ]; then
  "$figures" --cli "$BUILD/cli/tavrin-cli" --dir "$BUILD/bench-data" ${TAVRIN_FIGURES_ARGS:-}
fi
