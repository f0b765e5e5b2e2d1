#!/bin/sh
# Installs what is missing, builds with warnings as errors, and runs every
# test (--sanitize: with the address and undefined-behaviour sanitizers).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --werror "$@"
dir=build
[ "${1:-}" = "--sanitize" ] && dir=build-sanitize
ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure
