#!/usr/bin/env bash
# Builds the page in build-web/site: the three programs as WebAssembly
# (Debian's emscripten) and the page's files with fflate from npm.
#   web/build.sh            exit 77 when emscripten is not installed
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v emcmake >/dev/null || ! command -v em++ >/dev/null; then
  echo "web: emscripten is not installed (Debian package emscripten): no web build" >&2
  exit 77
fi
# Debian's emcc runs its JavaScript parts with the node on PATH and finds
# its own modules (acorn) under /usr/share/nodejs only when told so.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
node=$(command -v node)
if [ ! -d web/node_modules/fflate ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  npm ci --prefix web --no-audit --no-fund --loglevel=error >&2
fi
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
# The ROM font table is rasterised by a native generator (FreeType reading
# the host's font files): the one of the native build in NERITH_NATIVE_BUILD
# (build/), configured first where it is not.
native=${NERITH_NATIVE_BUILD:-build}
[ -f "$native/build.ninja" ] || cmake -S . -B "$native" -G Ninja >/dev/null
if ! log=$(cmake --build "$native" -j "$jobs" --target platform/rom_fonts_table.cpp 2>&1); then
  printf '%s\n' "$log" | tail -40 >&2
  exit 1
fi
table=$(cd "$native" && pwd)/platform/rom_fonts_table.cpp
# The other generators of the build run under node, compiled like the
# programs.
if ! log=$(emcmake cmake -S . -B build-web -G Ninja -DNERITH_WEB=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$node" -DNERITH_ROM_FONT_TABLE="$table" 2>&1); then
  printf '%s\n' "$log" | tail -40 >&2
  exit 1
fi
if ! log=$(cmake --build build-web -j "$jobs" 2>&1); then
  printf '%s\n' "$log" | grep -v '^var Module=' | tail -40 >&2
  exit 1
fi
