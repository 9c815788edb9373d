#!/bin/busybox sh
# /init of the emulated PC: runs the cases under /cases in the order of
# /cases/order and sends back, through the kernel console (a UART that the
# BIOS does not list as a COM port), a base64 tar of each case's folder between
# marker lines.
#
# A case folder holds stdin (the operator's input), the program's arguments
# in "arguments" when it takes any, and any files the session reads. A case runs owmem-pcio, but a case whose name begins with "termios"
# runs owmem on the kernel's serial driver, with the variables that the case's
# file "environment" sets. A case whose name begins with "unprivileged" runs as
# nobody, without the rights to reach the ports. A case's "setup", where it
# has one, runs first as root in its folder.
/bin/busybox --install -s /bin
mkdir -p /proc /sys /tmp /etc
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sysfs /sys
# As most Linux systems set it: another user's link in a sticky directory that
# everyone may write is followed only for its owner or the directory's.
echo 1 >/proc/sys/fs/protected_symlinks
echo 'root:x:0:0:root:/:/bin/sh' >/etc/passwd
echo 'nobody:x:65534:65534:nobody:/:/bin/sh' >>/etc/passwd
printf 'root:x:0:\nnogroup:x:65534:\n' >/etc/group

echo "owmem-guest: booted $(cut -d' ' -f1 /proc/uptime)"
echo "owmem-guest: BIOS COM ports $(for a in 0x400 0x402 0x404 0x406; do devmem $a 16; done | tr '\n' ' ')"
echo "owmem-guest: receive FIFO trigger of ttyS1 $(cat /sys/class/tty/ttyS1/rx_trig_bytes)"
for name in $(cat /cases/order); do
  folder=/cases/$name
  work=/tmp/$name
  cp -r "$folder" "$work"
  chmod 0777 "$work"
  cd "$work" || continue
  started=$(cut -d' ' -f1 /proc/uptime)
  arguments=$(cat arguments 2>/dev/null)
  [ ! -e setup ] || sh setup
  case $name in
    unprivileged*) su -s /bin/sh -c "/bin/owmem-pcio $arguments <stdin >stdout 2>stderr" nobody ;;
    termios*) env $(cat environment) /bin/owmem $arguments <stdin >stdout 2>stderr ;;
    *) /bin/owmem-pcio $arguments <stdin >stdout 2>stderr ;;
  esac
  echo $? >status
  ended=$(cut -d' ' -f1 /proc/uptime)
  echo "owmem-guest: case $name ran from $started to $ended s"
  echo "owmem-guest: begin $name"
  tar -c -f - . | base64
  echo "owmem-guest: end $name"
  cd /
done
echo "owmem-guest: receive FIFO trigger of ttyS1 $(cat /sys/class/tty/ttyS1/rx_trig_bytes)"
echo "owmem-guest: done"
poweroff -f
