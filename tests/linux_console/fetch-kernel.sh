#!/bin/sh
# Fetches Debian's kernel for the linux-console tests into DEST (default
# .cache/linux-console of the source tree): DEST/vmlinuz, DEST/modules/ with
# the few modules the test machine loads (the speaker, the printer port, and
# for the power-cut tests the virtual disk with ext4 and vfat), DEST/version. The package is only
# downloaded and unpacked there, never installed: installing it would run
# the host's boot-loader and initramfs hooks. Does nothing when DEST/vmlinuz
# and its disk modules are there (an older fetch without them is fetched
# again). A failure leaves the tests to say they were skipped and why.
set -eu
dest=${1:-"$(cd "$(dirname "$0")/../.." && pwd)/.cache/linux-console"}
[ -e "$dest/vmlinuz" ] && [ -e "$dest/modules/virtio_blk.ko" ] && exit 0
package=$(apt-cache depends linux-image-amd64 2>/dev/null |
          awk '/Depends: linux-image-[0-9]/{print $2; exit}')
if [ -z "$package" ]; then
  echo "fetch-kernel: no linux-image-amd64 in the package lists (apt-get update?)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "Fetching $package for the linux-console tests"
(cd "$work" && apt-get download -q "$package" >/dev/null 2>&1 || apt-get download "$package")
deb=$(ls "$work"/*.deb)
# Only the kernel and the modules of the speaker and the printer port, and
# of the virtual disk (virtio), ext4 and vfat: Debian builds them all as
# modules. init.sh loads them in the order of their dependencies.
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" --wildcards './boot/vmlinuz-*' \
  '*/drivers/input/misc/pcspkr.ko' '*/drivers/parport/parport.ko' \
  '*/drivers/parport/parport_pc.ko' '*/drivers/char/lp.ko' \
  '*/drivers/virtio/virtio.ko' '*/drivers/virtio/virtio_ring.ko' \
  '*/drivers/virtio/virtio_pci.ko' '*/drivers/virtio/virtio_pci_legacy_dev.ko' \
  '*/drivers/virtio/virtio_pci_modern_dev.ko' '*/drivers/block/virtio_blk.ko' \
  '*/lib/crc16.ko' '*/fs/mbcache.ko' '*/fs/jbd2/jbd2.ko' '*/crypto/crc32c_generic.ko' \
  '*/fs/ext4/ext4.ko' '*/fs/fat/fat.ko' '*/fs/fat/vfat.ko' \
  '*/fs/nls/nls_cp437.ko' '*/fs/nls/nls_ascii.ko'
mkdir -p "$dest.new/modules"
cp "$work"/boot/vmlinuz-* "$dest.new/vmlinuz"
find "$work/lib" "$work/usr/lib" -name '*.ko' -exec cp {} "$dest.new/modules/" \; 2>/dev/null || true
echo "$package" >"$dest.new/version"
rm -rf "$dest"
mv "$dest.new" "$dest"
