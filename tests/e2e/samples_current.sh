#!/usr/bin/env bash
# The committed sample pack is what the generator makes today.
# Usage: samples_current.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$build/tools/make_samples" "$out"
if ! diff -r "$out" "$source/samples" >/dev/null; then
  echo "samples/ differs from what tools/make_samples writes; regenerate with:" >&2
  echo "  $build/tools/make_samples samples" >&2
  diff -r "$out" "$source/samples" | head -5 >&2
  exit 1
fi
