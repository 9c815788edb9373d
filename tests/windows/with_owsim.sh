#!/usr/bin/env bash
# Runs a command while owsim serves a COM port of the wine prefix:
#   with_owsim.sh OWSIM PORT_LINK COMMAND...
# PORT_LINK is where the prefix's COMn leads (build/windows/wine/ports/comN).
# Exit status: the command's; 77 when there is no owsim (only outside CI).
set -euo pipefail
(($# >= 3)) || {
  echo "usage: $0 OWSIM PORT_LINK COMMAND..." >&2
  exit 2
}
owsim=$1 link=$2
shift 2
if [[ ! -x $owsim ]]; then
  echo "no owsim at $owsim (build the default preset first, or set OWMEM_LINUX_BUILD_DIR)" >&2
  [[ ${CI:-} == true ]] && exit 1
  exit 77
fi
rm -f "$link"
log=$(mktemp)
"$owsim" --link "$link" >/dev/null 2>"$log" &
owsim_pid=$!
# Waited for, so that its link and lock file are gone before the next test takes the port.
trap 'kill "$owsim_pid" 2>/dev/null || true; wait "$owsim_pid" 2>/dev/null || true; rm -f "$link" "$log"' EXIT
for _ in $(seq 100); do
  [[ -e $link ]] && break
  sleep 0.05
done
[[ -e $link ]] || {
  echo "owsim made no terminal at $link:" >&2
  cat "$log" >&2
  exit 1
}
"$@"
