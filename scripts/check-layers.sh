#!/bin/sh
# Checks that every #include "..." in src/, tools/ and bench/ follows the
# layers of docs/architecture.md, and prints each one that does not, with
# its file and line:
#   platform < toolkit < records < desk < screens < program < install < office
# A file may include its own layer and the layers below it; a screen folder
# (src/screens/NAME/) never includes another screen folder; tools/ and bench/
# may include every layer. An include naming no layer folder is refused too,
# so a new folder cannot slip past the rule.
#
#   scripts/check-layers.sh [ROOT]    check the tree at ROOT (default: here)
#   scripts/check-layers.sh --self-test
#                                     plant an upward include in a scratch
#                                     tree and show that it is caught
set -eu

rank() {
  case "$1" in
    platform) echo 1 ;;
    toolkit) echo 2 ;;
    records) echo 3 ;;
    desk) echo 4 ;;
    screens) echo 5 ;;
    program) echo 6 ;;
    install) echo 7 ;;
    office) echo 8 ;;
    *) echo 0 ;;
  esac
}

check() {
  root=$1
  bad=0
  cd "$root"
  # Every quoted include, as FILE:LINE:TEXT.
  includes=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src tools bench 2>/dev/null || true)
  [ -n "$includes" ] || { echo "check-layers: no includes found under $root" >&2; return 1; }
  old_ifs=$IFS
  IFS='
'
  for entry in $includes; do
    IFS=$old_ifs
    file=${entry%%:*}
    rest=${entry#*:}
    line=${rest%%:*}
    text=${rest#*:}
    target=$(printf '%s\n' "$text" | sed 's/^[^"]*"\([^"]*\)".*/\1/')
    to_layer=${target%%/*}
    case "$file" in
      src/*)
        from=${file#src/}
        from_layer=${from%%/*}
        ;;
      *) from_layer=top ;;
    esac
    to_rank=$(rank "$to_layer")
    why=""
    if [ "$to_rank" -eq 0 ]; then
      why="\"$target\" names no layer folder"
    elif [ "$from_layer" != top ]; then
      from_rank=$(rank "$from_layer")
      if [ "$from_rank" -eq 0 ]; then
        why="src/$from_layer/ is not a layer folder"
      elif [ "$to_rank" -gt "$from_rank" ]; then
        why="$from_layer may not include $to_layer (a layer above it)"
      elif [ "$from_layer" = screens ] && [ "$to_layer" = screens ]; then
        from_screen=$(printf '%s\n' "$file" | cut -d/ -f3)
        to_screen=$(printf '%s\n' "$target" | cut -d/ -f2)
        [ "$from_screen" = "$to_screen" ] ||
          why="screens/$from_screen may not include screens/$to_screen (share it through records or desk)"
      fi
    fi
    if [ -n "$why" ]; then
      echo "$file:$line: $text"
      echo "    $why"
      bad=1
    fi
    IFS='
'
  done
  IFS=$old_ifs
  if [ "$bad" -ne 0 ]; then
    echo "check-layers: includes that break the layers (docs/architecture.md)" >&2
    return 1
  fi
  echo "check-layers: every include keeps to the layers"
}

self_test() {
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/src/records" "$scratch/src/screens/sales" "$scratch/src/screens/reports" \
    "$scratch/src/platform" "$scratch/tools" "$scratch/bench"
  printf '#include "platform/storage/files.h"\n' >"$scratch/src/records/good.h"
  printf '#include "records/good.h"\n#include "screens/sales/x.h"\n' >"$scratch/tools/t.cpp"
  (check "$scratch") >/dev/null || { echo "self-test: a clean tree was refused" >&2; return 1; }
  # An upward include, and one screen reaching into another.
  printf '#include "screens/sales/sales.h"\n' >"$scratch/src/records/bad.h"
  printf '#include "screens/sales/sales.h"\n' >"$scratch/src/screens/reports/bad.h"
  if out=$(check "$scratch" 2>&1); then
    echo "self-test: the planted includes were not caught" >&2
    return 1
  fi
  for expected in 'src/records/bad.h:1: #include "screens/sales/sales.h"' \
    'records may not include screens' 'screens/reports may not include screens/sales'; do
    case "$out" in
      *"$expected"*) ;;
      *) echo "self-test: missing from the report: $expected" >&2; printf '%s\n' "$out" >&2; return 1 ;;
    esac
  done
  echo "check-layers: self-test caught the planted includes:"
  printf '%s\n' "$out" | sed 's/^/  /'
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
else
  check "${1:-$(cd "$(dirname "$0")/.." && pwd)}"
fi
