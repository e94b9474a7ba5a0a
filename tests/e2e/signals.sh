#!/usr/bin/env bash
# SIGINT, SIGTERM and SIGHUP from outside while quendal and noctivane run in
# a real terminal (tmux): each program is asked to end as Esc would end it,
# so the show fades out and removes its module file and the viewer leaves
# its pager and its menu; then the process ends by the signal (exit status
# 128 + N in the shell) and the terminal settings are as before.
# Usage: signals.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
out=$(mktemp -d)
session="nerith-signals-$$"
# A tmux server of the test's own, without the user's configuration:
# the user's sessions and the test's cannot reach each other.
tmux_socket="nerith-test-$$"
tmux() { command tmux -L "$tmux_socket" -f /dev/null "$@"; }
cleanup() { tmux kill-server 2>/dev/null || true; rm -rf "$out"; }
trap cleanup EXIT

fail() {
  echo "$*" >&2
  tmux capture-pane -p -t "$session" >&2 || true
  exit 1
}

wait_for() {
  for _ in $(seq 1 150); do
    if tmux capture-pane -p -t "$session" | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "the screen never showed: $1"
}

# Runs a program in a fresh tmux session; its pid lands in $run/pid, its
# exit status in $run/exit, the terminal settings in $run/before and after.
start() {
  local run=$1 drive=$2
  shift 2
  mkdir -p "$run"
  tmux kill-session -t "$session" 2>/dev/null || true
  tmux new-session -d -s "$session" -x 100 -y 30 \
    "cd '$drive' && stty -g > '$run/before'; sh -c 'echo \$\$ > $run/pid; exec $*'; echo \$? > '$run/exit'; stty -g > '$run/after'; sleep 60"
  for _ in $(seq 1 50); do [ -s "$run/pid" ] && break; sleep 0.1; done
  [ -s "$run/pid" ] || fail "the program did not start"
}

# Waits for the end and checks the exit status and the terminal.
finish() {
  local run=$1 sig=$2 number
  number=$(kill -l "$sig")
  for _ in $(seq 1 250); do [ -s "$run/after" ] && break; sleep 0.1; done
  [ -s "$run/after" ] || fail "$sig: the program did not end"
  [ "$(cat "$run/exit")" = $((128 + number)) ] || fail "$sig: exit status $(cat "$run/exit"), not $((128 + number))"
  cmp -s "$run/before" "$run/after" || fail "$sig: the terminal settings were not restored"
}

for sig in INT TERM HUP; do
  # The show, signalled during its fade-in: it takes the Esc once the main
  # loop runs, fades out and deletes MURKELD before the process ends.
  run="$out/show-$sig" drive="$out/show-$sig-drive"
  mkdir -p "$drive"
  start "$run" "$drive" "'$build/apps/noctivane' --pc-display=terminal --pc-drive=."
  for _ in $(seq 1 100); do [ -e "$drive/MURKELD" ] && break; sleep 0.1; done
  [ -e "$drive/MURKELD" ] || fail "$sig: the show never extracted its module"
  sleep 2
  kill -"$sig" "$(cat "$run/pid")"
  finish "$run" "$sig"
  [ ! -e "$drive/MURKELD" ] || fail "$sig: the show left its module file behind"
  wait_for "noctivane by"

  # The viewer, signalled in the pager: Esc back to the menu, Esc to the end.
  run="$out/viewer-$sig"
  start "$run" "$source/samples" "'$build/apps/quendal' --pc-display=terminal --pc-drive=."
  wait_for "Filename"
  tmux send-keys -t "$session" Enter
  wait_for "QUENDAL v1.0"
  kill -"$sig" "$(cat "$run/pid")"
  finish "$run" "$sig"
  wait_for "Nerith Quendal v1.0"
done

# A second signal does not wait: the show ends at once, terminal restored.
run="$out/show-twice" drive="$out/show-twice-drive"
mkdir -p "$drive"
start "$run" "$drive" "'$build/apps/noctivane' --pc-display=terminal --pc-drive=."
for _ in $(seq 1 100); do [ -e "$drive/MURKELD" ] && break; sleep 0.1; done
sleep 1
kill -TERM "$(cat "$run/pid")"
sleep 0.2
kill -TERM "$(cat "$run/pid")" 2>/dev/null || true
finish "$run" TERM

# The show on a private folder of its own (no folder named): the folder
# goes with the process, whether the show ended by the first signal's Esc
# or at once by a second.
for twice in no yes; do
  run="$out/show-private-$twice" private="$out/private-$twice"
  mkdir -p "$private" "$out/cwd-$twice"
  start "$run" "$out/cwd-$twice" "env TMPDIR='$private' '$build/apps/noctivane' --pc-display=terminal"
  for _ in $(seq 1 100); do [ -n "$(ls "$private"/*/MURKELD 2>/dev/null)" ] && break; sleep 0.1; done
  [ -n "$(ls "$private"/*/MURKELD 2>/dev/null)" ] || fail "the show never wrote its module in a private folder"
  sleep 1
  kill -TERM "$(cat "$run/pid")"
  if [ "$twice" = yes ]; then
    sleep 0.2
    kill -TERM "$(cat "$run/pid")" 2>/dev/null || true
  fi
  finish "$run" TERM
  [ -z "$(ls -A "$private")" ] || fail "SIGTERM (twice: $twice) left the show's private folder: $(ls -AR "$private")"
  [ -z "$(ls -A "$out/cwd-$twice")" ] || fail "the show left files in its working directory"
done
