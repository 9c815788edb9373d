#!/usr/bin/env bash
# The folder that cmake --install makes for Windows users (and the zip holds):
# the two programs, the README and the license, each program one .exe that
# needs no DLL but Windows' own, each text the source's with CR LF line ends,
# and the installed owmem-sim.exe runs from there.
#   install_test.sh BUILD_DIR SOURCE_DIR OBJDUMP RUN_UNDER_WINE WORK
set -euo pipefail
(($# == 5)) || {
  echo "usage: $0 BUILD_DIR SOURCE_DIR OBJDUMP RUN_UNDER_WINE WORK" >&2
  exit 2
}
build=$1 source=$2 objdump=$3 wine=$4 work=$5
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/owmem" --strip >/dev/null

failures=0
listing=$(cd "$work/owmem" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
if [[ $listing != "./LICENSE.txt ./README.txt ./owmem-sim.exe ./owmem.exe " ]]; then
  echo "install: the folder holds $listing" >&2
  failures=$((failures + 1))
fi
for text in README.md:README.txt LICENSE:LICENSE.txt; do
  original=$source/${text%%:*} installed=$work/owmem/${text#*:}
  if ! sed 's/$/\r/' "$original" | cmp -s - "$installed"; then
    echo "install: ${text#*:} is not ${text%%:*} with CR LF line ends" >&2
    failures=$((failures + 1))
  fi
done
# Windows' own DLLs: the kernel and the C runtime that every Windows has.
for program in owmem.exe owmem-sim.exe; do
  dlls=$("$objdump" -p "$work/owmem/$program" | sed -n 's/^\s*DLL Name: //p' | sort | tr '\n' ' ')
  if [[ $dlls != "KERNEL32.dll msvcrt.dll " ]]; then
    echo "install: $program needs $dlls" >&2
    failures=$((failures + 1))
  fi
done
status=0
(cd "$work/owmem" && printf '7\n' | "$wine" ./owmem-sim.exe >"$work/stdout") || status=$?
if ((status != 0)) || ! grep -q 'COM port #2 at 0x2f8' "$work/stdout"; then
  echo "install: the installed owmem-sim.exe did not run (status $status)" >&2
  failures=$((failures + 1))
fi
((failures == 0)) && echo "install: $listing, CR LF texts, Windows' own DLLs only"
((failures == 0))
