#!/bin/sh
# The desk as a festival installs it: the install tree, the Debian package,
# lintian's verdict on it and the manual pages. One step per ctest test:
#
#   package_test.sh STEP SOURCE_DIR BUILD_DIR VERSION
#
#   install  `cmake --install` into a fresh prefix P: quilop --version and
#            quilop-init run from P/bin; the menus and ticket form of
#            share/quilop are those quilop-init writes; the kiosk files are
#            the blocks of docs/kiosk.md and docs/keys.md
#   deb      the package (cpack) into BUILD_DIR/package-test/, its file list,
#            version and dependencies; apt accepts it (a simulation)
#   lintian  no error from lintian
#   man      `man -l` renders every page with no warning
#
# Exit 77 (skipped, with the reason) when a tool the step needs is missing.
set -eu
step=$1 source=$2 build=$3 version=$4
out=$build/package-test
deb=$out/quilop_${version}_$(dpkg --print-architecture 2>/dev/null || echo amd64).deb
programs="quilop quilop-init quilop-export quilop-import quilop-print-test quilop-keys quilop-central quilop-office"

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }
need() { command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed (scripts/install-deps.sh installs it)"; }

# The fenced block of a document that holds the text.
block() {
  awk -v needle="$2" '
    /^```/ { if (inside && index(text, needle)) { printf "%s", text; exit } inside = !inside; text = ""; next }
    inside { text = text $0 "\n" }' "$1"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

case $step in
install)
  P=$scratch/P
  cmake --install "$build" --prefix "$P" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install"; }
  for p in $programs; do
    [ -x "$P/bin/$p" ] || fail "$p not installed in P/bin"
    [ -f "$P/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
  done
  got=$(cd "$scratch" && "$P/bin/quilop" --version)
  [ "$got" = "quilop $version" ] || fail "quilop --version says '$got', the project is $version"
  (cd "$scratch" && echo Segreta1 | "$P/bin/quilop-init" --demo dati >init.log 2>&1) ||
    { cat "$scratch/init.log"; fail "quilop-init from P/bin"; }
  grep -q "Cartella dei dati pronta" "$scratch/init.log" || fail "quilop-init did not say the folder is ready"
  for f in QUILOP.MNU INTER.MNU SETUP.MNU TIcKET.FRM; do
    cmp "$P/share/quilop/$f" "$scratch/dati/$f" || fail "share/quilop/$f is not what quilop-init writes"
  done
  [ -s "$scratch/dati/USERS.DAT" ] && [ -s "$scratch/dati/ARTICLE.DAT" ] || fail "quilop-init wrote no tables"
  block "$source/docs/kiosk.md" --autologin | cmp - "$P/share/quilop/kiosk/autologin.conf" ||
    fail "the getty drop-in differs from docs/kiosk.md"
  block "$source/docs/kiosk.md" "exec quilop" | cmp - "$P/share/quilop/kiosk/profile" ||
    fail "the profile lines differ from docs/kiosk.md"
  block "$source/docs/keys.md" "string F100" | cmp - "$P/share/quilop/kiosk/quilop.map" ||
    fail "the keymap differs from docs/keys.md"
  for f in copyright changelog.gz README.md printers.md kiosk.md keys.md file-formats/sales.md; do
    [ -f "$P/share/doc/quilop/$f" ] || fail "share/doc/quilop/$f missing"
  done
  echo "install tree in a fresh prefix: programs run from P/bin, files in place"
  ;;
deb)
  need dpkg-deb
  need dpkg-shlibdeps
  rm -rf "$out" && mkdir -p "$out"
  (cd "$out" && cpack --config "$build/CPackConfig.cmake" -B "$out" >cpack.log 2>&1) ||
    { cat "$out/cpack.log"; fail "cpack"; }
  [ -f "$deb" ] || fail "no $deb"
  dpkg-deb --contents "$deb" >"$scratch/contents"
  for path in ./usr/bin/quilop ./usr/bin/quilop-init ./usr/bin/quilop-export ./usr/bin/quilop-import \
      ./usr/bin/quilop-print-test ./usr/bin/quilop-keys ./usr/bin/quilop-central ./usr/bin/quilop-office \
      ./usr/share/man/man1/quilop.1.gz ./usr/share/man/man1/quilop-keys.1.gz ./usr/share/man/man1/quilop-central.1.gz \
      ./usr/share/man/man1/quilop-office.1.gz ./usr/share/quilop/QUILOP.MNU ./usr/share/quilop/TIcKET.FRM \
      ./usr/share/quilop/kiosk/autologin.conf ./usr/share/doc/quilop/copyright \
      ./usr/share/doc/quilop/changelog.gz ./usr/share/doc/quilop/printers.md; do
    grep -q " $path\$" "$scratch/contents" || { cat "$scratch/contents"; fail "$path is not in the package"; }
  done
  ! grep -q ' \./usr/local' "$scratch/contents" || fail "the package installs under /usr/local"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for lib in libc6 libsqlite3-0 libstdc++6; do
    echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib"
  done
  echo "$depends" | grep -Eq 'libssl3|libssl1' || fail "Depends lacks libssl"
  # libpq5 is opened with dlopen (a festival's central store), so it is
  # named by hand (cmake/Package.cmake): the one dependency that is.
  echo "$depends" | grep -Eq 'libpq5 \(>= [0-9]' || fail "Depends lacks libpq5 with its version"
  # The rest is what dpkg-shlibdeps found in the binaries: no development
  # package.
  ! echo "$depends" | grep -q -- '-dev' || fail "Depends names a development package"
  if command -v apt-get >/dev/null 2>&1; then
    apt-get install -s "$deb" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt would not install it"; }
    grep -q '^Inst quilop' "$scratch/apt.log" || { cat "$scratch/apt.log"; fail "apt would not install it"; }
  fi
  cat "$scratch/contents"
  ;;
lintian)
  need lintian
  [ -f "$deb" ] || fail "no package: the deb step makes it"
  lintian --no-tag-display-limit "$deb" >"$scratch/lintian.log" 2>&1 || true
  cat "$scratch/lintian.log"
  ! grep -q '^E: ' "$scratch/lintian.log" || fail "lintian reports errors"
  ;;
man)
  need man
  need groff
  [ -f "$deb" ] || fail "no package: the deb step makes it"
  dpkg-deb -x "$deb" "$scratch/root"
  for p in $programs; do
    page=$scratch/root/usr/share/man/man1/$p.1.gz
    [ -f "$page" ] || fail "no page for $p"
    text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>"$scratch/warnings") || fail "man -l $p"
    [ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings"; fail "warnings rendering $p"; }
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
      echo "$text" | grep -q "^$section" || fail "$p's page has no $section"
    done
    echo "$text" | grep -q -- "--version" || fail "$p's page does not name --version"
    echo "$text" | grep -q "quilop $version" || fail "$p's page does not bear version $version"
    # The page names every command the program's own help lists.
    if [ "$p" = quilop-central ]; then
      for command in migrate add-till status load --replace; do
        echo "$text" | grep -q -- "$command" || fail "$p's page does not name $command"
      done
    fi
    echo "man -l $p: $(echo "$text" | sed -n '/^NAME/{n;p;q}' | sed 's/^ *//')"
  done
  ;;
*) fail "unknown step $step" ;;
esac
