#!/bin/sh
# The test machine's init (busybox sh as process 1): devices, the speaker,
# printer port and keyboard modules, the virtual disk (when the machine has
# one, it is mounted on /data with the default options: the data folder on
# the till's own disk or on a USB stick), the guest agent on the second
# serial port, then the desk on tty1 in /data, as a till that boots straight
# into it. A test may add /etc/vmtest/setup.sh (run first, as root) and
# /etc/vmtest/tty1.sh (run instead of the desk, to try another way in).
/bin/busybox --install -s /bin
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp /dev/pts
for module in pcspkr parport parport_pc lp; do
  [ -e "/lib/modules/$module.ko" ] && insmod "/lib/modules/$module.ko"
done
if [ -e /etc/vmtest/disk ]; then
  # In the order of their dependencies; ext4 asks the crypto layer for
  # crc32c at mount time, and with no modprobe here it must be loaded first.
  for module in virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci \
                virtio_blk crc16 mbcache jbd2 crc32c_generic ext4 fat vfat nls_cp437 nls_ascii; do
    [ -e "/lib/modules/$module.ko" ] && insmod "/lib/modules/$module.ko"
  done
  for i in $(seq 100); do [ -e /dev/vda ] && break; sleep 0.05; done
  if mount "/dev/vda" /data; then
    echo "vmtest: disk mounted: $(grep ' /data ' /proc/mounts)" >/dev/ttyS0
  else
    echo "vmtest: disk not mounted" >/dev/ttyS0
  fi
fi
# No udev here: the printer device as Debian's udev makes it.
[ -e /dev/lp0 ] || mknod /dev/lp0 c 6 0
chgrp lp /dev/lp0 && chmod 660 /dev/lp0
echo "vmtest: init up" >/dev/ttyS0

/bin/guest-agent /dev/ttyS1 >/dev/ttyS0 2>&1 &

[ -e /etc/vmtest/setup.sh ] && . /etc/vmtest/setup.sh >/dev/ttyS0 2>&1
/bin/guest-agent --state >/tmp/state.before

if [ -e /etc/vmtest/tty1.sh ]; then
  setsid sh /etc/vmtest/tty1.sh >/dev/ttyS0 2>&1 &
else
  # A new session that opens tty1 makes it its controlling terminal. The
  # exit status is renamed into place, so a reader never finds it empty.
  setsid sh -c 'cd /data && TERM=linux HOME=/data /bin/quilop <>/dev/tty1 >&0 2>&1;
                echo $? >/tmp/quilop.exit.new; mv /tmp/quilop.exit.new /tmp/quilop.exit;
                echo "vmtest: quilop ended" >/dev/ttyS0' &
fi
echo "vmtest: desk started" >/dev/ttyS0
while :; do wait; sleep 1; done
