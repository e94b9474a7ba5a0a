#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ (apart from the gcc
# build) and runs each on its seed corpus for a bounded time; any crash,
# leak or failed check fails the script and leaves the input behind in
# build-fuzz/findings/<target>/.
#
#   tests/fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]
#
# The default of 8 seconds a target is what ./test.sh runs; longer runs by
# hand take a larger number (the working corpus grows in
# build-fuzz/corpus/<target>/, the seeds in tests/fuzz/corpus/ stay as
# they are).
#
# Long runs by hand, optional (./test.sh sets neither):
#   FUZZ_JOBS=N   N fuzzing processes at a time (libFuzzer's fork mode);
#                 the figure reported is the executions of all of them
#   FUZZ_RUNS=M   stop after about M executions (checked between the
#                 fork mode's jobs), or at the time limit if that comes first
#   FUZZ_MAX_LEN=B  inputs of at most B bytes (by default the largest seed's
#                 length; seeds longer than B are cut)
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
build_dir="$source_dir/build-fuzz"
seconds="${1:-8}"
shift || true
jobs="${FUZZ_JOBS:-}"
max_runs="${FUZZ_RUNS:-}"
max_len="${FUZZ_MAX_LEN:-}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in "$source_dir"/tests/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G Ninja -DNERITH_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target fuzz_all -- -j2 >/dev/null

# One scratch parent for the whole run, removed at the end: a job that the
# fork mode stops cannot clean up its own drive.
scratch_base=/dev/shm
[ -d "$scratch_base" ] && [ -w "$scratch_base" ] || scratch_base="${TMPDIR:-/tmp}"
NERITH_FUZZ_SCRATCH=$(mktemp -d "$scratch_base/nerith-fuzz-run-XXXXXX")
export NERITH_FUZZ_SCRATCH
trap 'rm -rf "$NERITH_FUZZ_SCRATCH"' EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in "${targets[@]}"; do
  work="$build_dir/corpus/$target"
  findings="$build_dir/findings/$target"
  mkdir -p "$work" "$findings"
  log="$build_dir/fuzz_$target.log"
  extra=()
  # The bundled sample pack is a seed too for the document and catalogue readers.
  case "$target" in capture|catalogue) extra=("$source_dir/samples") ;; esac
  mode=()
  [ -n "$jobs" ] && mode+=(-fork="$jobs")
  [ -n "$max_runs" ] && mode+=(-runs="$max_runs")
  [ -n "$max_len" ] && mode+=(-max_len="$max_len")
  started=$SECONDS
  if "$build_dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=20 -rss_limit_mb=2048 \
      "${mode[@]}" -artifact_prefix="$findings/" "$work" "$source_dir/tests/fuzz/corpus/$target" "${extra[@]}" >"$log" 2>&1; then
    if [ -n "$jobs" ]; then
      # Fork mode: the parent's status lines count the executions of all jobs.
      runs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
    else
      runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    fi
    echo "fuzz_$target: ok, ${runs:-?} runs in $((SECONDS - started))s${jobs:+ with $jobs jobs}"
  else
    echo "fuzz_$target: FAILED (log: $log)" >&2
    grep -m1 -A12 "ERROR\|check failed\|runtime error" "$log" >&2 || tail -20 "$log" >&2
    status=1
  fi
done
exit $status
