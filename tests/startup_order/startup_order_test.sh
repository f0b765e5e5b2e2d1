#!/bin/sh
# quilop's start-up code laid out together (cmake/StartupOrder.cmake):
#
#   startup_order_test.sh ORDER_FILE QUILOP
#
# Most functions of the list are still in the program (else the list is
# stale: scripts/startup-order.sh makes it anew), and they lead its code:
# the first of its functions, as many as the list has there, are the
# list's. Exit 77 (skipped) when nm is missing.
set -eu
order=$1 quilop=$2
command -v nm >/dev/null 2>&1 || { echo "SKIPPED: nm is not installed"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
grep -v '^#' "$order" | grep -v '^$' | LC_ALL=C sort -u >"$scratch/listed"
# The program's functions by address; aliases (a constructor's C1 and C2)
# share one.
nm --defined-only -n "$quilop" | awk '$2 == "t" || $2 == "T" || $2 == "W" || $2 == "w" { print $1, $3 }' >"$scratch/code"
listed=$(wc -l <"$scratch/listed")
[ "$listed" -gt 50 ] || fail "the list holds only $listed functions"
awk 'NR == FNR { want[$1] = 1; next } ($2 in want) { print $1 }' "$scratch/listed" "$scratch/code" |
  LC_ALL=C sort -u >"$scratch/listed-addresses"
present=$(awk 'NR == FNR { want[$1] = 1; next } ($2 in want) { print $2 }' "$scratch/listed" "$scratch/code" |
  LC_ALL=C sort -u | wc -l)
echo "$present of $listed listed functions are in quilop"
[ $((present * 10)) -ge $((listed * 9)) ] ||
  fail "only $present of $listed listed functions are in quilop: run scripts/startup-order.sh"
# The head of the code, as many functions as the list has there, is the list's.
places=$(wc -l <"$scratch/listed-addresses")
awk '{ print $1 }' "$scratch/code" | uniq | head -n "$places" | LC_ALL=C sort -u >"$scratch/head"
leading=$(LC_ALL=C comm -12 "$scratch/head" "$scratch/listed-addresses" | wc -l)
echo "$leading of the first $places functions of quilop's code are listed ones"
[ $((leading * 20)) -ge $((places * 19)) ] || fail "the listed functions do not lead quilop's code: was it linked with lld?"
