#!/usr/bin/env bash
# The web build and its browser test: builds the page in build-web/
# (web/build.sh) and runs each program in it in headless chromium against
# the native programs of NATIVE_BUILD (default build/) with the same key
# scripts (web/test/page_test.mjs); before that the page's sound queue alone
# (web/test/sound_queue_test.mjs). Skipped, with a line that says so, only
# where emscripten or chromium is not installed.
#   web/test.sh [NATIVE_BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build}
node web/test/sound_queue_test.mjs web/page
rc=0
bash web/build.sh || rc=$?
if [ "$rc" -eq 77 ]; then
  echo "web: the web build and its browser test are skipped (no emscripten)"
  exit 0
fi
[ "$rc" -eq 0 ] || exit "$rc"
rc=0
node web/test/page_test.mjs build-web/site "$native" . || rc=$?
if [ "$rc" -eq 77 ]; then
  echo "web: the browser test is skipped (no chromium)"
  exit 0
fi
exit "$rc"
