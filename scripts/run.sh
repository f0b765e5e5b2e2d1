#!/bin/sh
# Installs what building the programs needs when it is missing, builds the
# programs (no tests) into build/, prepares the demo data folder demo-data/
# (asking for the supervisor password) when there is none, and starts the
# desk in it.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh --programs
scripts/build.sh --programs
if [ ! -e demo-data/QUILOP.MNU ]; then
  build/quilop-init --demo --festival "Festa di prova" demo-data
fi
cd demo-data
exec ../build/quilop
