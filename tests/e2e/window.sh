#!/usr/bin/env bash
# The window back-end under a virtual X server (Xvfb): the window shows the
# same picture as the snapshot PNG of the same moment, keys typed into the
# window reach the program, and ending the run from outside (SIGTERM, which
# is also what closing the window does) lets the program end by its own
# keys, its temporary file removed.
# Usage: window.sh BUILD_DIR SOURCE_DIR. Exit 77 (skipped) when Xvfb cannot
# start; every other shortfall fails.
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
out=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT
fail() { echo "window: $*" >&2; exit 1; }

for tool in xdotool import compare; do
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian packages xdotool and imagemagick)"
done
if ! command -v Xvfb >/dev/null; then
  echo "window: skipped: Xvfb is not installed (Debian package xvfb)" >&2
  exit 77
fi

# Xvfb picks a free display itself and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$out/display" 2>"$out/xvfb.log" &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$out/display" ] && break; sleep 0.05; done
if ! [ -s "$out/display" ]; then
  echo "window: skipped: Xvfb did not start:" >&2
  cat "$out/xvfb.log" >&2
  exit 77
fi
export DISPLAY=":$(head -1 "$out/display")"
unset WAYLAND_DISPLAY
# In a sanitizer build: SDL unloads the X11 libraries it loaded when the
# window closes, and LeakSanitizer then reports what they kept as lost in
# unknown modules. Our own code's leaks are checked by the unit and headless
# tests; here only addresses and undefined behaviour are.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# Waits until a file exists (a snapshot being written), or fails.
wait_for_file() {
  for _ in $(seq 1 600); do [ -s "$1" ] && return 0; sleep 0.02; done
  fail "$2"
}
# The id of the program's window.
window_of() {
  local id
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  fail "no window named $1"
}
# Waits for a program to end and puts its exit code in $code (not in a
# subshell: only this shell can wait for its children).
wait_for_end() {
  local pid=$1
  for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "$2 did not end"
  code=0
  wait "$pid" || code=$?
}
# Pixels that differ between two pictures of one size, colours within 10%.
differing_pixels() { compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 || true; }

# Screenshot of a window while its program stands still, compared with the
# snapshot PNG taken just before. The window opens at 720x540, the 4:3
# picture of nine-dot text (720x400); the picture inside it is PICTURE
# (WxH+X+Y): the whole window for text, 640x480 in the middle for mode 13h
# (a whole multiple of 320x200), black around it. The snapshot is scaled to
# that picture as the window scales it.
compare_with_snapshot() {
  local name=$1 pid=$2 snap=$3 allowed=$4 picture=$5 id shot="$out/$1-shot.png" ref="$out/$1-ref.png"
  local size=${picture%%+*}
  id=$(window_of "$name")
  kill -STOP "$pid"
  import -window "$id" "$shot"
  kill -CONT "$pid"
  # The snapshot may have been caught half written.
  for _ in $(seq 1 100); do identify "$snap" >/dev/null 2>&1 && break; sleep 0.02; done
  read -r width height < <(identify -format '%w %h\n' "$shot")
  [ "$width" = 720 ] && [ "$height" = 540 ] || fail "$name: the window is ${width}x${height}, not 720x540"
  # A window line whose centre falls exactly between two picture lines
  # shows the lower one; ImageMagick's sampling takes the upper one there
  # unless it samples a hair below the centre.
  convert "$snap" -define sample:offset=51 -sample "${size}!" "$ref"
  convert "$shot" -crop "$picture" +repage "$out/$1-picture.png"
  local differ black border
  differ=$(differing_pixels "$out/$1-picture.png" "$ref")
  convert -size "$size" xc:black "$out/black.png"
  black=$(differing_pixels "$out/$1-picture.png" "$out/black.png")
  # A black window would match a black snapshot: the picture must show something.
  [ "$black" -gt 30000 ] || fail "$name: the window is (nearly) black: $black pixels lit"
  [ "$differ" -le "$allowed" ] || fail "$name: $differ pixels differ from the snapshot (at most $allowed allowed)"
  # Around the picture the window is black.
  border=$(convert "$shot" -region "$picture" -fill black -colorize 100 +region -format '%[max]' info:)
  [ "$border" = 0 ] || fail "$name: the border around the picture is not black"
  echo "$name: window and snapshot differ in $differ of $(( ${size%x*} * ${size#*x} )) pixels"
}

type_into() {
  local id=$1
  shift
  timeout 5 xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  xdotool mousemove --window "$id" 360 270
  for key in "$@"; do
    xdotool key --delay 0 "$key"
    sleep 0.3
  done
}

# --- quendal: the menu, a key that moves it, Esc that ends it ------------------
# The same keys on a headless run give the screen that the window run must
# end with.
(cd "$source/samples" && "$build/apps/quendal" --pc-display=none --pc-keys=+8s,snap,Down,+1s,Esc \
  --pc-snap="$out/headless") >/dev/null
(cd "$source/samples" && exec "$build/apps/quendal" --pc-display=sdl --pc-keys=+8s,snap --pc-snap="$out/q") \
  >"$out/q.out" 2>"$out/q.err" &
qpid=$!
pids+=($qpid)
wait_for_file "$out/q-001.png" "quendal took no snapshot in the window: $(cat "$out/q.err" 2>/dev/null)"
# The menu stands still by then, and nothing on it blinks: the picture must
# be the same, pixel for pixel.
compare_with_snapshot quendal "$qpid" "$out/q-001.png" 0 720x540+0+0
type_into "$(window_of quendal)" Down Escape
wait_for_end "$qpid" quendal
[ "$code" = 0 ] || fail "quendal ended with $code: $(cat "$out/q.err")"
cmp -s "$out/q-exit.txt" "$out/headless-exit.txt" ||
  fail "quendal's last screen is not the one the same keys give headless"$'\n'"$(diff "$out/q-exit.txt" "$out/headless-exit.txt" | head -20)"
grep -q "Nerith Quendal v1.0" "$out/q-exit.txt" || fail "quendal's closing lines are missing"

# Ctrl+C in the window is the PC's Ctrl-Break: the viewer's break exit.
(cd "$source/samples" && exec "$build/apps/quendal" --pc-display=sdl --pc-keys=+8s,snap --pc-snap="$out/b") \
  >"$out/b.out" 2>"$out/b.err" &
bpid=$!
pids+=($bpid)
wait_for_file "$out/b-001.txt" "quendal took no snapshot: $(cat "$out/b.err" 2>/dev/null)"
# On a loaded machine a key sent the moment the window appears can miss its
# focus: Ctrl+C goes again while the viewer still runs (its first Ctrl-Break
# ends it, so a second one finds nothing).
for _ in 1 2 3; do
  type_into "$(window_of quendal)" ctrl+c
  for _ in $(seq 1 100); do kill -0 "$bpid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$bpid" 2>/dev/null || break
done
wait_for_end "$bpid" "quendal after Ctrl+C"
[ "$code" = 255 ] || fail "Ctrl+C in quendal's window ended it with $code, not Ctrl-Break's 255"

# SIGTERM, as closing the window does, in the pager: Esc leaves it, Esc the menu.
(cd "$source/samples" && exec "$build/apps/quendal" --pc-display=sdl --pc-keys=+8s,Enter,+2s,snap --pc-snap="$out/p") \
  >"$out/p.out" 2>"$out/p.err" &
ppid=$!
pids+=($ppid)
wait_for_file "$out/p-001.txt" "quendal opened no document: $(cat "$out/p.err" 2>/dev/null)"
kill -TERM "$ppid"
wait_for_end "$ppid" "quendal after SIGTERM"
[ "$code" = 0 ] || fail "quendal closed in its pager ended with $code, not by its Esc keys: $(cat "$out/p.err")"
grep -q "Nerith Quendal v1.0" "$out/p-exit.txt" || fail "quendal closed in its pager did not write its closing lines"

# --- noctivane: the picture, a key that ends the show, and a close --------------
if [ -x "$build/apps/noctivane" ]; then
  mkdir "$out/drive"
  (cd "$out/drive" && exec "$build/apps/noctivane" . --pc-display=sdl --pc-keys=+9s,snap --pc-snap="$out/n") \
    >"$out/n.out" 2>"$out/n.err" &
  npid=$!
  pids+=($npid)
  wait_for_file "$out/n-001.png" "noctivane took no snapshot in the window: $(cat "$out/n.err" 2>/dev/null)"
  [ -e "$out/drive/MURKELD" ] || fail "noctivane's module file is not there while the show runs"
  # The palette turns every six frames and the flames flicker: a frame or two
  # between the snapshot and the screenshot changes a few thousand pixels.
  compare_with_snapshot noctivane "$npid" "$out/n-001.png" 12000 640x480+40+30
  type_into "$(window_of noctivane)" space
  wait_for_end "$npid" noctivane
  [ "$code" = 0 ] || fail "noctivane ended with $code: $(cat "$out/n.err")"
  grep -q "^mode=03" "$out/n-exit.txt" || fail "noctivane did not end in text mode"
  [ -e "$out/drive/MURKELD" ] && fail "noctivane left its module file behind after a key"

  (cd "$out/drive" && exec "$build/apps/noctivane" . --pc-display=sdl --pc-keys=+8s,snap --pc-snap="$out/c") \
    >"$out/c.out" 2>"$out/c.err" &
  cpid=$!
  pids+=($cpid)
  wait_for_file "$out/c-001.txt" "noctivane took no snapshot: $(cat "$out/c.err" 2>/dev/null)"
  kill -TERM "$cpid"
  wait_for_end "$cpid" "noctivane after SIGTERM"
  [ "$code" = 0 ] || fail "noctivane closed ended with $code: $(cat "$out/c.err")"
  grep -q "^mode=03" "$out/c-exit.txt" || fail "noctivane closed did not end in text mode"
  [ -e "$out/drive/MURKELD" ] && fail "noctivane closed left its module file behind"
else
  echo "window: noctivane is not built; only quendal was tried"
fi
echo "window: all checks passed"
