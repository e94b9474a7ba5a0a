#!/usr/bin/env bash
# Builds everything in build/ with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/ensure-packages.sh test
cmake -S . -B build -G Ninja -DNERITH_WERROR=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
