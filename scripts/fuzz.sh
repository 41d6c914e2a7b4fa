#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every fuzz target for SECONDS each and fails when one of them finds a
# crash, a sanitizer report, a broken contract or a hang.
#   sh scripts/fuzz.sh BUILD SECONDS
# Each target works on a copy of its committed corpus under BUILD/fuzz-run,
# so the inputs a run discovers stay out of the repository; the copy is kept
# between runs and the committed seeds are refreshed into it.  FUZZ_TARGETS
# picks targets ("catalogue check undelete pack render" by default).
# Findings land in BUILD/fuzz-run/artifacts-TARGET/; a crashing input that is
# fixed belongs into fuzz/corpus/TARGET/ as a regression seed.
set -u
BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-60}
TARGETS=${FUZZ_TARGETS:-"catalogue check undelete pack render"}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK="$BUILD/fuzz-run"
mkdir -p "$WORK"

# The pack writes its bases here; tmpfs keeps its fsyncs cheap.
SCRATCH=$(mktemp -d /dev/shm/tavrin-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT INT TERM

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=""
for t in $TARGETS; do
  bin="$BUILD/fuzz/fuzz_$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz: $bin is missing (make fuzz-build)" >&2
    exit 2
  fi
  corpus="$WORK/corpus-$t"
  artifacts="$WORK/artifacts-$t"
  mkdir -p "$corpus" "$artifacts"
  cp "$ROOT/fuzz/corpus/$t/"* "$corpus/"
  log="$WORK/$t.log"
  echo "== fuzz_$t: ${SECONDS_EACH}s"
  if TAVRIN_FUZZ_TMP="$SCRATCH" "$bin" -max_total_time="$SECONDS_EACH" -max_len=65536 \
       -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1; then
    grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)" "$log" | sed 's/^/   /'
    grep -E "^#[0-9]+ +DONE" "$log" | sed 's/^/   /'
  else
    failed="$failed $t"
    echo "fuzz_$t FAILED; the end of $log:" >&2
    tail -n 60 "$log" >&2
    ls "$artifacts" >&2
  fi
done

if [ -n "$failed" ]; then
  echo "fuzz: failing targets:$failed" >&2
  exit 1
fi
echo "fuzz: all targets ran clean"
