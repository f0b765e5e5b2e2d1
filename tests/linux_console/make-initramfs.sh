#!/bin/sh
# Makes the test machine's initramfs (a cpio archive, newc format):
#   make-initramfs.sh OUT STAGE MODULES PROGRAM... [-- EXTRA_DIR]
# STAGE is an empty folder to build the tree in; MODULES the folder of the
# kernel's modules (lib/modules/VERSION, may be missing: no speaker, no
# printer port, no disk); each PROGRAM goes to /bin with the libraries ldd lists for
# it. Everything in EXTRA_DIR is copied over the tree last (the data
# folder, the test's own /etc/vmtest). The init is busybox-static's shell.
set -eu
out=$1; stage=$2; modules=$3; shift 3
here=$(dirname "$0")
mkdir -p "$stage/bin" "$stage/lib/modules" "$stage/etc" "$stage/proc" "$stage/sys" \
         "$stage/dev" "$stage/tmp" "$stage/data"
cp /bin/busybox "$stage/bin/busybox"
ln -sf busybox "$stage/bin/sh"
# One folder for every program, under each name a recipe may use.
mkdir -p "$stage/usr"
ln -sf bin "$stage/sbin"
ln -sf ../bin "$stage/usr/bin"
ln -sf ../bin "$stage/usr/sbin"
cp "$here/init.sh" "$stage/init"
chmod 755 "$stage/init"
extra=""
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then extra=$2; break; fi
  cp -L "$1" "$stage/bin/"
  # Libraries by the path ldd resolves, kept at that path (the loader too).
  ldd "$1" | awk '/=> \//{print $3} /^[ \t]*\//{print $1}' | while read -r lib; do
    mkdir -p "$stage$(dirname "$lib")"
    [ -e "$stage$lib" ] || cp -L "$lib" "$stage$lib"
  done
  shift
done
for m in pcspkr.ko parport.ko parport_pc.ko lp.ko virtio_ring.ko virtio.ko \
         virtio_pci_legacy_dev.ko virtio_pci_modern_dev.ko virtio_pci.ko virtio_blk.ko \
         crc16.ko mbcache.ko jbd2.ko crc32c_generic.ko ext4.ko fat.ko vfat.ko \
         nls_cp437.ko nls_ascii.ko; do
  found=$(find "$modules" -name "$m" 2>/dev/null | head -n 1 || true)
  [ -n "$found" ] && cp "$found" "$stage/lib/modules/"
done
# The desk's user and the printer group, for the kiosk recipe.
cat >"$stage/etc/passwd" <<'PASSWD'
root:x:0:0:root:/root:/bin/sh
cassa:x:1000:1000:Cassa:/home/cassa:/bin/sh
PASSWD
cat >"$stage/etc/group" <<'GROUP'
root:x:0:
lp:x:7:cassa
cassa:x:1000:
GROUP
echo 'root:*:19000:0:99999:7:::' >"$stage/etc/shadow"
echo 'cassa:*:19000:0:99999:7:::' >>"$stage/etc/shadow"
chmod 600 "$stage/etc/shadow"
[ -n "$extra" ] && cp -a "$extra/." "$stage/"
(cd "$stage" && find . | cpio -o -H newc --quiet) >"$out"
