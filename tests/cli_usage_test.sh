#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# tavrin-cli's own answers (--version, --help, COMMAND --help) and the bash
# completion of its commands, options and area names.
#   cli_usage_test.sh TAVRIN_CLI COMPLETION_FILE
set -u
export LC_ALL=C
cli=$1
completion=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# run EXPECTED_CODE ARGS...: output in $tmp/out and $tmp/err
run() {
  want=$1; shift
  "$cli" "$@" >"$tmp/out" 2>"$tmp/err"
  got=$?
  [ "$got" = "$want" ] || fail "tavrin-cli $* exits $got, not $want: $(cat "$tmp/err")"
}

run 0 --version
grep -qx 'tavrin-cli [0-9][0-9.]*' "$tmp/out" || fail "--version: $(head -n 1 "$tmp/out")"
grep -q 'GPL' "$tmp/out" || fail "--version does not name the license"
# --version wins wherever it stands, even beside a command line that is wrong.
run 0 list --version

run 0 --help
commands=$(sed -n 's/^  tavrin-cli \([a-z][a-z]*\).*/\1/p' "$tmp/out" | tr '\n' ' ')
[ "$commands" = "areas list show check undelete pack " ] || fail "--help lists: $commands"
cp "$tmp/out" "$tmp/full"
run 0 -h
cmp -s "$tmp/out" "$tmp/full" || fail "-h differs from --help"

# COMMAND --help: the synopsis of that command only, then the common part
# (exit codes); the same wherever --help stands.
for cmd in $commands; do
  for args in "$cmd --help" "--help $cmd" "$cmd --json /some/dir AREA -h"; do
    # shellcheck disable=SC2086
    run 0 $args
    synopses=$(grep -c '^  tavrin-cli ' "$tmp/out")
    [ "$synopses" = 1 ] || fail "tavrin-cli $args shows $synopses synopses"
    grep -q "^  tavrin-cli $cmd " "$tmp/out" || fail "tavrin-cli $args lacks the synopsis of $cmd"
    grep -q '^Exit-Codes:' "$tmp/out" || fail "tavrin-cli $args lacks the exit codes"
    [ -s "$tmp/err" ] && fail "tavrin-cli $args writes to stderr"
  done
done
run 0 undelete --help
grep -q -- '--raise-limit' "$tmp/out" || fail "undelete --help does not explain --raise-limit"

# A word that is no command is a usage error, with or without --help.
run 2 frobnicate --help
grep -q 'frobnicate' "$tmp/err" || fail "unknown command not named: $(cat "$tmp/err")"
[ -s "$tmp/out" ] && fail "usage error writes to stdout"
run 2 --bogus
# After -- everything is an argument: no help there.
run 2 list -- --help

# Completion, in bash as a user's shell would load it.
if ! command -v bash >/dev/null 2>&1; then
  echo "bash not found: completion not tested"
  exit "$failed"
fi
dir="$tmp/echo mail"
mkdir -p "$dir/SUB.sqd"
for f in ALLGEMEIN.sqd ALLGEMEIN.sqi Technik.SQD technik.sqi "mit leer.sqd" notes.txt AREA.sqb; do
  : >"$dir/$f"
done
# complete WORD... : the completions of the last word, one a line
complete_line() {
  bash -c '
    . "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _tavrin_cli
    [ ${#COMPREPLY[@]} -gt 0 ] && printf "%s\n" "${COMPREPLY[@]}" | sort
  ' sh "$completion" tavrin-cli "$@"
}
expect() {
  want=$1; shift
  got=$(complete_line "$@" | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "completion of [$*]: got '$got', want '$want'"
}
expect "areas check list pack show undelete " ""
expect "pack " pa
expect "--fidoconfig --help --version " --
expect "--all --fidoconfig --help --json --raise-limit " undelete "$dir" --
expect "--all --fidoconfig --help --json " pack --
# Area names of the DIR on the line: *.sqd in any case, no directories.
expect "ALLGEMEIN Technik mit\\ leer " list "$dir" ""
expect "Technik " show "$dir" T
expect "ALLGEMEIN " undelete --json "$dir" A
expect "ALLGEMEIN " pack "$dir" AL
expect "" pack --all "$dir" ""
expect "" areas "$dir" ""
# After -c the tosser's configuration file, then no directory or area names.
expect "$dir/notes.txt " list -c "$dir/no"
expect "" list -c "$dir/notes.txt" ""
# The DIR as typed with a backslash before its blank.
escaped=$(printf '%s' "$dir" | sed 's/ /\\ /g')
expect "Technik " check "$escaped" T
# The command list agrees with the program's.
from_completion=$(complete_line "" | tr '\n' ' ')
from_program=$(echo "$commands" | tr ' ' '\n' | grep . | sort | tr '\n' ' ')
[ "$from_completion" = "$from_program" ] || fail "completion offers $from_completion, the program has $from_program"

[ "$failed" = 0 ] && echo "cli usage and completion OK"
exit "$failed"
