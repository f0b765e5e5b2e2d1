#!/bin/sh
# Builds the programs and tests into build/ (build-sanitize/ with --sanitize).
set -eu
cd "$(dirname "$0")/.."
dir=build
flags=""
if [ "${1:-}" = "--sanitize" ]; then dir=build-sanitize; flags="-DQUILOP_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"; fi
cmake -S . -B "$dir" $flags >/dev/null
cmake --build "$dir" -j "$(nproc)"
