#!/bin/sh
# Installs what is missing, builds, and runs every test (--sanitize: with the
# address and undefined-behaviour sanitizers).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh "$@"
dir=build
[ "${1:-}" = "--sanitize" ] && dir=build-sanitize
ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure
