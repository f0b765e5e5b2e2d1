#!/bin/sh
# The README's two commands do what they say, on a copy of scripts/ with
# the tools they call replaced by ones that only write down how they were
# called: scripts/run.sh installs what the programs need, builds the
# programs alone into build/ and fetches no kernel; scripts/test.sh installs
# everything, fetches the kernel, builds with warnings as errors into a
# folder of its own and runs the tests there. Usage: scripts_test.sh SOURCE_DIR
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# has LOG PATTERN: the log holds a line matching the pattern (grep -E)
has() { grep -Eq -- "$2" "$1" || fail "$3 (log: $(tr '\n' '|' <"$1"))"; }
lacks() { ! grep -Eq -- "$2" "$1" || fail "$3 (log: $(tr '\n' '|' <"$1"))"; }

tree=$work/tree
bin=$work/bin
mkdir -p "$tree/scripts" "$tree/tests/linux_console" "$bin"
cp "$source_dir"/scripts/*.sh "$tree/scripts/"
log=$work/log
cat >"$tree/tests/linux_console/fetch-kernel.sh" <<EOS
#!/bin/sh
echo "fetch-kernel" >>"$log"
EOS
# dpkg-query: every package installed, unless MISSING says otherwise.
cat >"$bin/dpkg-query" <<'EOS'
#!/bin/sh
[ -n "${MISSING:-}" ] && exit 1
printf 'install ok installed'
EOS
cat >"$bin/apt-get" <<EOS
#!/bin/sh
echo "apt-get \$*" >>"$log"
EOS
cat >"$bin/sudo" <<'EOS'
#!/bin/sh
exec "$@"
EOS
# cmake: configuring writes down its arguments; building makes the
# programs the scripts go on to run.
cat >"$work/quilop-init" <<EOS
#!/bin/sh
for folder; do :; done
mkdir -p "\$folder" && touch "\$folder/QUILOP.MNU"
echo "quilop-init \$*" >>"$log"
EOS
cat >"$work/quilop" <<EOS
#!/bin/sh
echo "quilop in \$(basename "\$(pwd)")" >>"$log"
EOS
cat >"$bin/cmake" <<EOS
#!/bin/sh
echo "cmake \$*" >>"$log"
if [ "\$1" = "--build" ]; then
  mkdir -p "\$2"
  cp "$work/quilop-init" "$work/quilop" "\$2/"
fi
EOS
cat >"$bin/ctest" <<EOS
#!/bin/sh
echo "ctest \$*" >>"$log"
EOS
chmod +x "$tree"/scripts/*.sh "$tree/tests/linux_console/fetch-kernel.sh" "$bin"/* "$work/quilop-init" "$work/quilop"
export PATH="$bin:$PATH"

# scripts/run.sh
: >"$log"
(cd "$tree" && scripts/run.sh) || fail "scripts/run.sh ended with $?"
lacks "$log" "fetch-kernel" "run.sh fetched the kernel"
has "$log" "^cmake -S \. -B build .*-DQUILOP_WERROR=OFF.*-DQUILOP_TESTS=OFF -DQUILOP_BENCH=OFF" \
  "run.sh did not configure build/ for the programs alone"
has "$log" "^cmake --build build " "run.sh did not build build/"
lacks "$log" "build-test" "run.sh touched the test build"
has "$log" "^quilop-init --demo" "run.sh did not prepare demo-data/"
has "$log" "^quilop in demo-data$" "run.sh did not start the desk in demo-data/"

# scripts/test.sh
: >"$log"
(cd "$tree" && scripts/test.sh) || fail "scripts/test.sh ended with $?"
has "$log" "fetch-kernel" "test.sh did not fetch the kernel"
has "$log" "^cmake -S \. -B build-test .*-DQUILOP_WERROR=ON.*-DQUILOP_TESTS=ON -DQUILOP_BENCH=ON" \
  "test.sh did not configure build-test/ with warnings as errors and the tests"
lacks "$log" "-B build " "test.sh configured build/"
has "$log" "^ctest --test-dir build-test " "test.sh did not run the tests of build-test/"

: >"$log"
(cd "$tree" && scripts/test.sh --sanitize) || fail "scripts/test.sh --sanitize ended with $?"
has "$log" "^cmake -S \. -B build-sanitize .*-DQUILOP_SANITIZE=ON" "test.sh --sanitize did not build build-sanitize/"
has "$log" "^ctest --test-dir build-sanitize " "test.sh --sanitize did not run the tests of build-sanitize/"

# What each installs on a machine that has nothing.
: >"$log"
(cd "$tree" && MISSING=1 scripts/install-deps.sh --programs) || fail "install-deps.sh --programs ended with $?"
has "$log" "^apt-get install .* cmake g\+\+ make pkg-config lld libsqlite3-dev libssl-dev libpq-dev libcpp-httplib-dev$" \
  "--programs did not install the build tools"
lacks "$log" "tmux|googletest|qemu|pterm|xvfb|chromium|fetch-kernel|postgresql" "--programs installed what only the tests need"
: >"$log"
(cd "$tree" && MISSING=1 scripts/install-deps.sh) || fail "install-deps.sh ended with $?"
has "$log" "^apt-get install .*googletest.*tmux" "install-deps.sh did not install the test tools"
has "$log" "^apt-get install .* postgresql " "install-deps.sh did not install PostgreSQL for the central store's tests"
has "$log" "qemu-system-x86" "install-deps.sh did not install the virtual machine"
has "$log" "pterm xvfb xdotool" "install-deps.sh did not install what the PuTTY keypad test needs"
has "$log" "chromium chromium-driver" "install-deps.sh did not install what the office page's browser test needs"
has "$log" "fetch-kernel" "install-deps.sh did not fetch the kernel"

[ "$failures" -eq 0 ] || exit 1
echo "scripts: all checks passed"
