#!/bin/sh
# Builds the programs and tests into build/ (build-sanitize/ with --sanitize).
# --werror makes every compiler warning stop the build, as the tests and CI
# want; a plain build only shows warnings, so a newer or older compiler never
# stops anyone from building the desk.
set -eu
cd "$(dirname "$0")/.."
dir=build
flags="-DQUILOP_WERROR=OFF"
for arg in "$@"; do
  case "$arg" in
    --sanitize) dir=build-sanitize; flags="$flags -DQUILOP_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug" ;;
    --werror) flags="$flags -DQUILOP_WERROR=ON" ;;
    *) echo "build.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done
cmake -S . -B "$dir" $flags >/dev/null
cmake --build "$dir" -j "$(nproc)"
