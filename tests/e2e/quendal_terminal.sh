#!/usr/bin/env bash
# quendal in a real terminal (tmux): menu, a document, back, the end; the
# terminal must be as it was before the program ran.
# Usage: quendal_terminal.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
out=$(mktemp -d)
session="nerith-e2e-$$"
# A tmux server of the test's own, without the user's configuration:
# the user's sessions and the test's cannot reach each other.
tmux_socket="nerith-test-$$"
tmux() { command tmux -L "$tmux_socket" -f /dev/null "$@"; }
cleanup() { tmux kill-server 2>/dev/null || true; rm -rf "$out"; }
trap cleanup EXIT

tmux new-session -d -s "$session" -x 100 -y 56 \
  "cd '$source' && stty -g > '$out/before' && '$build/apps/quendal' --pc-drive=samples --pc-display=terminal --pc-realtime=off; echo \$? > '$out/exit'; stty -g > '$out/after'; sleep 30"

# Waits until the pane shows a text, or fails with what it shows.
wait_for() {
  for _ in $(seq 1 100); do
    if tmux capture-pane -p -t "$session" | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  echo "the screen never showed: $1" >&2
  tmux capture-pane -p -t "$session" >&2
  exit 1
}

wait_for "WELCOME.ANS"
wait_for "Filename"
tmux send-keys -t "$session" Down
sleep 0.3
tmux send-keys -t "$session" Enter
wait_for "QUENDAL v1.0"
wait_for "Colour chart"
tmux send-keys -t "$session" PageDown
sleep 0.3
tmux send-keys -t "$session" Escape
wait_for "Filename"
# The 50-line view: F1 in the menu, then the same document.
tmux send-keys -t "$session" F1
wait_for "Lines (50)"
tmux send-keys -t "$session" Enter
wait_for "Colour chart"
footer=$(tmux capture-pane -p -t "$session" | grep -n "GOTO TOP" | cut -d: -f1)
[ -n "$footer" ] && [ "$footer" -ge 47 ] || { echo "the 50-line view's footer is not near row 48 (row ${footer:-none})" >&2; tmux capture-pane -p -t "$session" >&2; exit 1; }
tmux send-keys -t "$session" Escape
wait_for "Filename"
tmux send-keys -t "$session" Escape
for _ in $(seq 1 100); do [ -s "$out/after" ] && break; sleep 0.1; done
[ -s "$out/after" ] || { echo "quendal did not end" >&2; exit 1; }
[ "$(cat "$out/exit")" = 0 ] || { echo "exit code $(cat "$out/exit")" >&2; exit 1; }
cmp -s "$out/before" "$out/after" || { echo "the terminal settings were not restored" >&2; exit 1; }
wait_for "Nerith Quendal v1.0"
