#!/usr/bin/env bash
# The soak runs, by hand: builds tests/soak/soak in build/ and runs the show
# for an hour of virtual time and the viewer over every sample document 500
# times, printing memory figures (see tests/fuzz/README.md). Fails when the
# host heap or the virtual heap grew.
#   tests/soak/run.sh [show|viewer]...
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
build_dir="$source_dir/build"
cmake -S "$source_dir" -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target soak noctivane -- -j2 >/dev/null
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(show viewer)
status=0
for mode in "${modes[@]}"; do
  case "$mode" in
    show) "$build_dir/tests/soak" show "$build_dir/apps/noctivane" || status=1 ;;
    viewer) "$build_dir/tests/soak" viewer "$source_dir/samples" || status=1 ;;
    *) echo "unknown soak run: $mode" >&2; exit 2 ;;
  esac
done
exit $status
