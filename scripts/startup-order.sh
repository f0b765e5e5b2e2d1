#!/bin/sh
# Writes src/program/startup.order: the functions of quilop that run from its
# start to the main menu after a login, one linker symbol a line. The build
# lays them out together at the head of quilop's code (cmake/StartupOrder.cmake),
# so that the pages the desk touches before its main menu are a few, not
# nearly all of its code: the kernel maps a program's code in blocks of
# 64 KB around each page it runs, and code spread over the whole program
# costs the whole program in memory (bench/terminal_bench Memory/MainMenu).
#
#   scripts/startup-order.sh [BUILD_DIR]     (default build-rel)
#
# Run it after changing what the desk does at start-up; a list gone stale
# only costs memory, never behaviour. Needs valgrind (callgrind) and tmux;
# BUILD_DIR must hold quilop and quilop-init.
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build-rel}" && pwd)
out=src/program/startup.order
for tool in valgrind callgrind_annotate tmux; do
  command -v "$tool" >/dev/null 2>&1 || { echo "startup-order.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$build/quilop" ] && [ -x "$build/quilop-init" ] || { echo "startup-order.sh: no quilop in $build" >&2; exit 1; }

scratch=$(mktemp -d)
socket="startup-order-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
password=Festa2024
(cd "$scratch" && printf '%s\n' "$password" | "$build/quilop-init" dati >/dev/null)

# The screen shows `text` within a minute (valgrind is slow), or the script fails.
wait_for() {
  tries=0
  until tmux -L "$socket" capture-pane -p -t order | grep -q "$1"; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || { echo "startup-order.sh: \"$1\" never showed" >&2; exit 1; }
    sleep 0.1
  done
}

tmux -L "$socket" -f /dev/null new-session -d -s order -x 80 -y 25 \
  "cd '$scratch/dati' && exec valgrind --tool=callgrind --demangle=no --callgrind-out-file='$scratch/callgrind.out' '$build/quilop' 2>'$scratch/valgrind.log'"
wait_for "Inserire nome"
tmux -L "$socket" send-keys -t order Supervisor Enter
wait_for "password"
tmux -L "$socket" send-keys -t order "$password" Enter
wait_for "Menu principale"
pid=$(tmux -L "$socket" display-message -p -t order '#{pane_pid}')
kill -TERM "$pid"
tries=0
while kill -0 "$pid" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -lt 300 ] || { echo "startup-order.sh: quilop did not end" >&2; exit 1; }
  sleep 0.1
done
[ -s "$scratch/callgrind.out" ] || { echo "startup-order.sh: no profile" >&2; exit 1; }

# Every function of quilop's own code that ran (callgrind's "'2" marks a
# recursion; addresses without a name and the C start-up are left out).
{
  echo "# The functions of quilop that run from its start to the main menu, laid"
  echo "# out together by the linker (cmake/StartupOrder.cmake). Made by"
  echo "# scripts/startup-order.sh; a stale list costs memory, not behaviour."
  callgrind_annotate --inclusive=no --threshold=100 "$scratch/callgrind.out" 2>/dev/null |
    grep " \[$build/quilop\]\$" | grep -v '(below main)' |
    sed -e 's/ \[[^]]*\]$//' -e 's/^.*[ :]//' -e "s/'[0-9]*\$//" |
    grep -v '^0x' | grep -v '^$' | LC_ALL=C sort -u
} >"$out.new"
mv "$out.new" "$out"
echo "startup-order.sh: $(grep -vc '^#' "$out") functions in $out"
