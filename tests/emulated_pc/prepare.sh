#!/bin/sh
# Installs what the emulated-PC test needs on a Debian machine: the emulator
# and a static busybox from the archive, and a Debian cloud kernel that is
# only unpacked into CACHE_DIR (default: build/emulated-pc-kernel under the
# source tree), never installed on this host.
#
# Usage: prepare.sh [CACHE_DIR]
# Needs root for apt-get. Safe to run again: an unpacked kernel is reused.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cache=${1:-$here/../../build/emulated-pc-kernel}
export DEBIAN_FRONTEND=noninteractive

if ! dpkg -s qemu-system-x86 busybox-static >/dev/null 2>&1; then
  apt-get update -q
  apt-get install -y -q --no-install-recommends qemu-system-x86 busybox-static
fi

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
if ls "$cache"/root/boot/vmlinuz-* >/dev/null 2>&1; then
  echo "kernel already unpacked in $cache/root"
  exit 0
fi

# The metapackage only names the versioned image; fetch that one. Package
# lists that have gone stale name a version the archive no longer has, so a
# failed download is tried once more after an update.
kernel_image() {
  apt-cache depends linux-image-cloud-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-cloud-amd64\)$/\1/p' | head -n 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
download_kernel() {
  image=$(kernel_image)
  [ -n "$image" ] && (cd "$work" && apt-get download -q "$image")
}
if ! download_kernel; then
  apt-get update -q
  download_kernel || {
    echo "prepare.sh: cannot download linux-image-cloud-amd64's kernel image" >&2
    exit 1
  }
fi
rm -rf "$cache/root"
dpkg-deb -x "$work"/*.deb "$cache/root"
ls "$cache"/root/boot/vmlinuz-*
