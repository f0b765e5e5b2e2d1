#!/bin/sh
# Checks that every include in src/, tools/ and bench/ keeps to the layers,
# as the preprocessor really resolves it, and prints each one that does not
# with its file and line.
#
# The layers and what each may use are the quilop_layer() lines of
# CMakeLists.txt (the one table; the compiler keeps the same rule through
# include views, docs/architecture.md). A file of src/LAYER/ may include its
# own layer and what it may use; in a layer marked APART (the screens) a
# folder never includes another folder of it; tools/ and bench/ may include
# every layer. Every file is preprocessed (c++ -E, in parallel) with src/ on
# the include path; each include the preprocessor entered is read back from
# the line markers, with the line of the #include, and its path made real,
# so <angle> includes, paths through "..", includes through a macro and
# relative ones are judged by the file they really reach. An include of a
# file of the project outside the layer folders is refused too, so a new
# folder cannot slip past the rule.
#
#   scripts/check-layers.sh [ROOT]    check the tree at ROOT (default: here)
#   scripts/check-layers.sh --self-test
#                                     plant bad includes in a scratch tree
#                                     and show that each is caught
set -eu

CXX=${CXX:-c++}
SCRIPT=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 4)}

# The layer table as lines "LAYER APART|- USED...".
layer_table() {
  sed -n 's/^[[:space:]]*quilop_layer(\([^)]*\)).*/\1/p' "$1/CMakeLists.txt" |
    awk '{
      name = $1; apart = "-"; uses = ""; in_uses = 0
      for (i = 2; i <= NF; i++) {
        if ($i == "USES") { in_uses = 1; continue }
        if ($i == "APART") { apart = "APART"; in_uses = 0; continue }
        if ($i ~ /^[A-Z_]+$/) { in_uses = 0; continue }
        if (in_uses) uses = uses " " $i
      }
      print name, apart uses
    }'
}

# Prints, for one file, every include the preprocessor entered from a file
# of the project: "INCLUDER<TAB>LINE<TAB>INCLUDED", paths as opened. On a
# failure (a header that is not there) prints "ERROR<TAB>message".
edges_of() {
  root=$1
  file=$2
  case "$file" in
    *.h) lang="-x c++" ;;
    *) lang="" ;;
  esac
  # Each file's edges go to a file of their own: the jobs run side by side.
  out=$(mktemp "$QUILOP_SCRATCH/edges.XXXXXX")
  err=$out.err
  # The definitions the build hands to the code (QUILOP_VERSION) are given
  # too, so a file that insists on them preprocesses as it compiles.
  # shellcheck disable=SC2086
  # libpq's headers sit in a folder of their own (the central store's room
  # sees them); the tests' support is for the benchmarks, which borrow the
  # tests' PostgreSQL and proxy (judged below: only tools/ and bench/ may).
  # shellcheck disable=SC2086
  "$CXX" -std=c++20 -E -w $lang -DQUILOP_VERSION='"0"' -I "$root/src" -I "$root/tests" \
    $(pkg-config --cflags-only-I libpq 2>/dev/null) "$root/$file" 2>"$err" |
    awk -v root="$root/" '
      /^# [0-9]+ "/ {
        line = $2; name = $3; gsub(/^"|"$/, "", name)
        enter = 0; leave = 0
        for (i = 4; i <= NF; i++) { if ($i == 1) enter = 1; if ($i == 2) leave = 1 }
        if (enter) { stack[++depth] = name }
        else if (leave) {
          child = stack[depth--]
          parent = stack[depth]
          if (index(parent, root) == 1) print parent "\t" (line - 1) "\t" child
        } else if (depth == 0) { stack[depth = 1] = name }
      }' >"$out"
  if [ -s "$err" ]; then
    grep -m1 'error' "$err" | sed -e "s|^$root/||" -e 's/^/ERROR\t/' >>"$out"
  fi
  rm -f "$err"
}

check() {
  root=$(cd "$1" && pwd -P)
  table=$(layer_table "$root")
  [ -n "$table" ] || { echo "check-layers: no quilop_layer() lines in $root/CMakeLists.txt" >&2; return 1; }
  files=$(cd "$root" && find src tools bench -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)
  [ -n "$files" ] || { echo "check-layers: no sources found under $root" >&2; return 1; }
  scratch=$(mktemp -d)
  # Every file preprocessed on its own, JOBS at a time.
  QUILOP_SCRATCH=$scratch
  export CXX QUILOP_SCRATCH
  printf '%s\n' "$files" |
    xargs -P "$JOBS" -n 8 sh -c '
      root=$1; shift; script=$1; shift
      for f in "$@"; do QUILOP_EDGES_OF=1 sh "$script" "$root" "$f"; done
    ' sh "$root" "$SCRIPT"
  find "$scratch" -name 'edges.*' ! -name '*.err' -exec cat {} + |
    LC_ALL=C sort -t "$(printf '\t')" -k1,1 -k2,2n >"$scratch/edges"
  # Every path made real once.
  cut -f1,3 "$scratch/edges" | grep -v '^ERROR' | tr '\t' '\n' | sort -u >"$scratch/paths"
  if [ -s "$scratch/paths" ]; then
    tr '\n' '\0' <"$scratch/paths" | xargs -0 realpath -m -- >"$scratch/real"
  else
    : >"$scratch/real"
  fi
  status=0
  {
    printf '%s\n' "$table" | sed 's/^/TABLE\t/'
    paste "$scratch/paths" "$scratch/real" | sed 's/^/REAL\t/'
    sed 's/^/EDGE\t/' "$scratch/edges"
  } | awk -F '\t' -v root="$root/" '
    function closure(name,   i, n, parts, out) {
      if (name in seen_of) return seen_of[name]
      out = " " name " "
      n = split(uses[name], parts, " ")
      for (i = 1; i <= n; i++) out = out closure(parts[i]) " "
      seen_of[name] = out
      return out
    }
    # "LAYER/FOLDER/...", "top" (tools, bench) or "" (outside the layers).
    function unit(real,   rel, parts) {
      if (index(real, root) != 1) return "outside"
      rel = substr(real, length(root) + 1)
      if (rel ~ /^(tools|bench)\//) return "top"
      if (rel ~ /^tests\//) return "tests/support"
      if (rel !~ /^src\//) return ""
      split(rel, parts, "/")
      if (!(parts[2] in uses)) return ""
      return parts[2] "/" parts[3]
    }
    $1 == "TABLE" {
      split($2, f, " ")
      uses[f[1]] = ""
      for (i = 3; i in f; i++) uses[f[1]] = uses[f[1]] " " f[i]
      apart[f[1]] = (f[2] == "APART")
      next
    }
    $1 == "REAL" { real[$2] = $3; next }
    $1 == "EDGE" && $2 == "ERROR" { print "  " $3; bad = 1; next }
    $1 == "EDGE" {
      from = real[$2]; to = real[$4]
      key = from "\t" $3 "\t" to
      if (key in done) next
      done[key] = 1
      rel_from = substr(from, length(root) + 1)
      rel_to = substr(to, length(root) + 1)
      fu = unit(from); tu = unit(to)
      if (tu == "outside") next
      why = ""
      if (fu == "") why = rel_from " is in no layer folder"
      else if (tu == "") why = rel_to " is in no layer folder"
      else if (fu != "top" && fu != "tests/support") {
        split(fu, a, "/"); split(tu, b, "/")
        if (index(closure(a[1]), " " b[1] " ") == 0)
          { sees = closure(a[1]); gsub(/ +/, " ", sees); sub(/ $/, "", sees)
            why = a[1] " may not include " b[1] " (it sees:" sees ")" }
        else if (a[1] == b[1] && apart[a[1]] && a[2] != b[2])
          why = a[1] "/" a[2] " may not include " b[1] "/" b[2] " (share it through a lower layer)"
      }
      if (why != "") {
        print rel_from ":" $3 ": includes " rel_to
        print "    " why
        bad = 1
      }
    }
    END { exit bad }
  ' || status=1
  rm -rf "$scratch"
  if [ "$status" -ne 0 ]; then
    echo "check-layers: includes that break the layers (docs/architecture.md)" >&2
    return 1
  fi
  echo "check-layers: every include keeps to the layers"
}

self_test() {
  here=$(cd "$(dirname "$0")/.." && pwd)
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  grep '^[[:space:]]*quilop_layer(' "$here/CMakeLists.txt" >"$scratch/CMakeLists.txt"
  mkdir -p "$scratch/src/records" "$scratch/src/screens/sales" "$scratch/src/screens/reports" \
    "$scratch/src/platform/storage" "$scratch/tools" "$scratch/bench"
  printf '#pragma once\n' >"$scratch/src/platform/storage/files.h"
  printf '#pragma once\n' >"$scratch/src/screens/sales/sale.h"
  printf '#pragma once\n#include "platform/storage/files.h"\n' >"$scratch/src/records/good.h"
  printf '#include "records/good.h"\n#include "screens/sales/sale.h"\n' >"$scratch/tools/t.cpp"
  printf '#include <screens/sales/sale.h>\n' >"$scratch/bench/b.cpp"
  if ! out=$(check "$scratch" 2>&1); then
    echo "self-test: a clean tree was refused:" >&2
    printf '%s\n' "$out" >&2
    return 1
  fi
  # An upward include, one screen reaching into another, and the three that
  # a reading of the text alone would let pass: an angle include, a path
  # through "..", an include through a macro.
  printf '#pragma once\n\n#include "screens/sales/sale.h"\n' >"$scratch/src/records/upward.h"
  printf '#include "screens/sales/sale.h"\n' >"$scratch/src/screens/reports/other_screen.cpp"
  printf '#include <screens/sales/sale.h>\n' >"$scratch/src/records/angle.cpp"
  printf '#include "platform/../screens/sales/sale.h"\n' >"$scratch/src/records/dotdot.cpp"
  printf '#define H "screens/sales/sale.h"\n#include H\n' >"$scratch/src/records/macro.cpp"
  # And one relative to the file, which no include path governs, and one of
  # a folder that is no layer.
  printf '#include "../screens/sales/sale.h"\n' >"$scratch/src/records/relative.cpp"
  mkdir -p "$scratch/src/stray"
  printf '#pragma once\n' >"$scratch/src/stray/stray.h"
  printf '#include "stray/stray.h"\n' >"$scratch/src/records/stray.cpp"
  if out=$(check "$scratch" 2>&1); then
    echo "self-test: the planted includes were not caught" >&2
    return 1
  fi
  for expected in \
    'src/records/upward.h:3: includes src/screens/sales/sale.h' \
    'src/screens/reports/other_screen.cpp:1: includes src/screens/sales/sale.h' \
    'screens/reports may not include screens/sales' \
    'src/records/angle.cpp:1: includes src/screens/sales/sale.h' \
    'src/records/dotdot.cpp:1: includes src/screens/sales/sale.h' \
    'src/records/macro.cpp:2: includes src/screens/sales/sale.h' \
    'src/records/relative.cpp:1: includes src/screens/sales/sale.h' \
    'src/records/stray.cpp:1: includes src/stray/stray.h' 'src/stray/stray.h is in no layer folder' \
    'records may not include screens'; do
    case "$out" in
      *"$expected"*) ;;
      *) echo "self-test: missing from the report: $expected" >&2; printf '%s\n' "$out" >&2; return 1 ;;
    esac
  done
  case "$out" in
    *tools/t.cpp* | *bench/b.cpp* | *good.h*)
      echo "self-test: an include that keeps to the layers was refused:" >&2
      printf '%s\n' "$out" >&2
      return 1
      ;;
  esac
  echo "check-layers: self-test caught the planted includes:"
  printf '%s\n' "$out" | sed 's/^/  /'
}

if [ "${QUILOP_EDGES_OF:-}" = 1 ]; then
  edges_of "$1" "$2"
elif [ "${1:-}" = "--self-test" ]; then
  self_test
else
  check "${1:-$(cd "$(dirname "$0")/.." && pwd)}"
fi
