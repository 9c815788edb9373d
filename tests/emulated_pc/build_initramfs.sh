#!/bin/sh
# Packs the emulated PC's initramfs: a static busybox, the static programs
# (owmem-pcio and owmem), guest_init.sh as /init and the case folders, with
# the order they run in.
#
# Usage: build_initramfs.sh OUTPUT BUSYBOX PCIO_PROGRAM TERMIOS_PROGRAM CASE_DIR...
set -eu
output=$1 busybox=$2 pcio_program=$3 termios_program=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
chmod 0755 "$root"
mkdir -p "$root/bin" "$root/dev" "$root/cases"
cp "$busybox" "$root/bin/busybox"
cp "$pcio_program" "$root/bin/owmem-pcio"
cp "$termios_program" "$root/bin/owmem"
cp "$here/guest_init.sh" "$root/init"
chmod 0755 "$root/init" "$root/bin/busybox" "$root/bin/owmem-pcio" "$root/bin/owmem"
for case in "$@"; do
  cp -r "$case" "$root/cases/$(basename "$case")"
  basename "$case" >>"$root/cases/order"
done
(cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null) | gzip -1 >"$output"
