#!/bin/sh
# The test machine's init (busybox sh as process 1): devices, the speaker,
# printer port and keyboard modules, the guest agent on the second serial
# port, then the desk on tty1 in /data, as a till that boots straight into
# it. A test may add /etc/vmtest/setup.sh (run first, as root) and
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
