#!/bin/sh
# Builds the programs and tests into build/ (build-sanitize/ with --sanitize).
# --werror makes every compiler warning stop the build, as the tests and CI
# want; a plain build only shows warnings, so a newer or older compiler never
# stops anyone from building the desk. --programs builds the programs alone
# (quilop and the tools), no tests and no benchmarks. --dir DIR builds into
# DIR instead: scripts/test.sh keeps its warnings-as-errors build in
# build-test/, so that it and scripts/run.sh never rebuild each other's.
set -eu
cd "$(dirname "$0")/.."
dir=build
flags="-DQUILOP_WERROR=OFF"
parts="-DQUILOP_TESTS=ON -DQUILOP_BENCH=ON"
next_is_dir=0
for arg in "$@"; do
  if [ "$next_is_dir" -eq 1 ]; then
    dir=$arg
    next_is_dir=0
    continue
  fi
  case "$arg" in
    --sanitize) dir=build-sanitize; flags="$flags -DQUILOP_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug" ;;
    --werror) flags="$flags -DQUILOP_WERROR=ON" ;;
    --programs) parts="-DQUILOP_TESTS=OFF -DQUILOP_BENCH=OFF" ;;
    --dir) next_is_dir=1 ;;
    *) echo "build.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done
if [ "$next_is_dir" -eq 1 ]; then
  echo "build.sh: --dir needs a folder" >&2
  exit 2
fi
cmake -S . -B "$dir" $flags $parts >/dev/null
cmake --build "$dir" -j "$(nproc)"
