#!/bin/sh
# Packs the emulated PC's initramfs: a static busybox, the static program,
# guest_init.sh as /init and the case folders.
#
# Usage: build_initramfs.sh OUTPUT BUSYBOX PROGRAM CASE_DIR...
set -eu
output=$1 busybox=$2 program=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
chmod 0755 "$root"
mkdir -p "$root/bin" "$root/dev" "$root/cases"
cp "$busybox" "$root/bin/busybox"
cp "$program" "$root/bin/owmem-pcio"
cp "$here/guest_init.sh" "$root/init"
chmod 0755 "$root/init" "$root/bin/busybox" "$root/bin/owmem-pcio"
for case in "$@"; do
  cp -r "$case" "$root/cases/$(basename "$case")"
done
(cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null) | gzip -1 >"$output"
