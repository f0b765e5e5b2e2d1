#!/bin/sh
# Installs what is missing (the kernel of the linux-console tests included),
# builds with warnings as errors into build-test/, and runs every test
# (--sanitize: with the address and undefined-behaviour sanitizers, in
# build-sanitize/). build/ stays the plain build scripts/run.sh makes.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=build-test
[ "${1:-}" = "--sanitize" ] && dir=build-sanitize
scripts/build.sh --werror "$@" --dir "$dir"
ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure
