#!/bin/sh
# Installs the Debian packages the desk needs, when missing. With no option:
# everything the tests need too (the tools of the package tests among them),
# and the kernel the linux-console tests boot (scripts/test.sh, CI).
# --programs: only what building the programs needs (scripts/run.sh), no
# test tools, no virtual machine, no kernel.
set -eu
programs_only=0
for arg in "$@"; do
  case "$arg" in
    --programs) programs_only=1 ;;
    *) echo "install-deps.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done
program_packages="cmake g++ make pkg-config lld libsqlite3-dev libssl-dev libpq-dev libcpp-httplib-dev"
packages="$program_packages postgresql libgtest-dev googletest libbenchmark-dev tmux sqlite3 python3 openssl"
# The office page's browser tests: Debian's headless Chromium and its
# WebDriver (never a browser downloaded by a test tool).
packages="$packages chromium chromium-driver"
# The linux-console tests: a virtual machine, its initramfs and busybox init,
# the console tools the keymap and kiosk recipes use (loadkeys, setleds);
# for the power-cut tests, the tools that make and check the virtual disk's
# ext4 and vfat images (mkfs, fsck, debugfs, mtools).
vm_packages="qemu-system-x86 busybox-static cpio kbd e2fsprogs dosfstools mtools"
# The package tests (ctest label package): the package's dependencies
# (dpkg-shlibdeps), lintian's verdict on it and its manual pages (man -l).
vm_packages="$vm_packages dpkg-dev lintian man-db groff-base"
# The PuTTY keypad test: PuTTY's terminal on a virtual X server, keys
# pressed through it.
vm_packages="$vm_packages pterm xvfb xdotool"
if [ "$programs_only" -eq 1 ]; then
  packages=$program_packages
  vm_packages=""
fi
missing=""
vm_missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
for p in $vm_packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || vm_missing="$vm_missing $p"
done
if [ -n "$missing$vm_missing" ]; then
  echo "Installing:$missing$vm_missing"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -q
  [ -z "$missing" ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q $missing
  [ -z "$vm_missing" ] ||
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $vm_missing
fi
[ "$programs_only" -eq 1 ] && exit 0
"$(dirname "$0")/../tests/linux_console/fetch-kernel.sh" ||
  echo "install-deps: no kernel for the linux-console tests; they will be skipped" >&2
