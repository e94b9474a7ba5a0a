#!/usr/bin/env bash
# The host options of a built program, as a user runs it: help, refused
# options, snapshot files, the DOS command line and the exit codes.
# Usage: host_options.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
demo="$(cd "$build" && pwd)/apps/pcdemo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run EXPECTED_CODE ARGS...: runs the demo in $work, keeps stdout and stderr.
run() {
  local expected=$1
  shift
  (cd "$work" && "$demo" "$@" >"$work/out" 2>"$work/err")
  local code=$?
  [ "$code" -eq "$expected" ] || fail "pcdemo $* gave exit $code, expected $expected; stderr: $(cat "$work/err")"
}

run 0 --pc-help
grep -q -- '--pc-time-limit=SECONDS' "$work/out" || fail "--pc-help does not list the options"
[ -s "$work/err" ] && fail "--pc-help wrote on stderr"

for bad in --pc-adapter=hercules --pc-nonsense --pc-cpu --pc-keys=Esc,,Enter --pc-time-limit=soon; do
  run 2 "$bad"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$bad: expected one stderr line, got: $(cat "$work/err")"
  grep -q '^pcdemo: ' "$work/err" || fail "$bad: stderr line does not name the program"
done
run 2 --pc-display=none --pc-drive="$work/missing"
grep -q -- '--pc-drive' "$work/err" || fail "a missing drive directory is not named"

# Scripted keys need the machine's key table; until it is built in, the
# key names are refused and the demo's key wait does not wait.
if (cd "$work" && "$demo" --pc-keys=H --pc-help >/dev/null 2>&1); then
  # The demo waits for a key: the script's H comes 1 s after a snapshot.
  run 0 --pc-display=none --pc-snap="$work/keyed" --pc-keys=+1s,snap,H
  grep -q 'Press a key' "$work/keyed-001.txt" || fail "the snapshot before the key does not show the prompt"
  grep -q 'Key: scan 23 char 48' "$work/keyed-exit.txt" || fail "the demo did not get H"
  run 125
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "an exhausted script gives one stderr line, got: $(cat "$work/err")"
  run 124 --pc-keys=+5s,H --pc-time-limit=1
  keys="--pc-keys=Esc"
else
  keys="--pc-keys="
fi

# The screen as the demo leaves it, with the exit code on the last line.
run 0 --pc-display=none --pc-snap="$work/shot" --pc-time-limit=10 "$keys" -O
exit_file="$work/shot-exit.txt"
if [ -f "$exit_file" ]; then
  head -1 "$exit_file" | grep -Eq '^mode=03 cols=80 rows=25 cursor=[0-9]+,[0-9]+ cursor-visible=[01] blanked=[01]$' ||
    fail "exit snapshot header: $(head -1 "$exit_file")"
  grep -q 'Nerith virtual PC' "$exit_file" || fail "the demo's title is not in the exit snapshot"
  [ "$(tail -1 "$exit_file")" = "exit=0" ] || fail "exit snapshot ends with: $(tail -1 "$exit_file")"
  [ "$(wc -l <"$exit_file")" -eq 52 ] || fail "exit snapshot has $(wc -l <"$exit_file") lines, expected 52"
else
  fail "no exit snapshot written"
fi

# A snapshot prefix in a directory that does not exist: the run reports it.
run 73 --pc-display=none --pc-snap="$work/no/dir/shot" "$keys"
grep -q 'shot-exit.txt' "$work/err" || fail "the unwritable snapshot file is not named: $(cat "$work/err")"

# Same inputs, same outputs.
run 0 --pc-display=none --pc-snap="$work/again" --pc-time-limit=10 "$keys" -O
cmp -s "$work/shot-exit.txt" "$work/again-exit.txt" || fail "two runs left different screens"

[ "$failures" -eq 0 ] && echo "host options: all passed"
exit $((failures > 0))
