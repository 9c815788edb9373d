#!/usr/bin/env bash
# Runs owmem.exe under wine with COM2 on an owsim pseudo-terminal (a device)
# and COM1 on another (an idle bus), with the passive adapter and then with
# the active one, and compares the session with the same one on
# owmem-sim.exe and on the Linux build's owmem-sim: standard output
# with CR LF read as LF, the exit status and the saved image byte for byte.
# Windows' own lines are checked apart: every line ends in CR LF (text mode),
# and an absent COM3 is reported on standard error in the system's words,
# where the simulated PC has no COM3 to report.
#
# Exit status: 0 the sessions match, 1 a difference or a failure, 77 the Linux
# build with owsim is missing (only outside CI: with CI=true that is a failure).
set -euo pipefail

(($# == 7)) || {
  echo "usage: $0 RUN_UNDER_WINE OWMEM_EXE OWMEM_SIM_EXE LINUX_BUILD PORTS SESSIONS WORK" >&2
  exit 2
}
wine=$1 program=$2 reference=$3 linux_build=$4 ports=$5 sessions=$6 work=$7

owsim=$linux_build/owsim
linux_reference=$linux_build/owmem-sim
if [[ ! -x $owsim || ! -x $linux_reference ]]; then
  echo "wine session: no owsim and owmem-sim in $linux_build" \
    "(build the default preset first, or set OWMEM_LINUX_BUILD_DIR)" >&2
  [[ ${CI:-} == true ]] && exit 1
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
source "$(dirname "${BASH_SOURCE[0]}")/../support/background_children.sh"
trap 'end_children; rm -f "$ports/com1" "$ports/com2"' EXIT

# Serves COMn of the wine prefix with owsim and the given options.
serve_port() {
  local port=$1
  shift
  rm -f "$ports/$port"
  "$owsim" --link "$ports/$port" "$@" >"$work/owsim-$port.out" 2>"$work/owsim-$port.err" &
  note_child $!
  for _ in $(seq 100); do
    [[ -e $ports/$port ]] && return
    sleep 0.05
  done
  echo "owsim $* made no terminal at $ports/$port:" >&2
  cat "$work/owsim-$port.err" >&2
  exit 1
}

# Runs one program on a session (all_commands, say) in a folder of its own.
run_session() {
  local folder=$work/$1 session=$2
  shift 2
  mkdir -p "$folder"
  cp "$sessions/$session.stdin" "$sessions/image.txt" "$folder/"
  local status=0
  (cd "$folder" && "$@" <"$session.stdin" >stdout 2>stderr) || status=$?
  echo "$status" >"$folder/status"
}

failures=0
fail() {
  echo "wine session: $*" >&2
  failures=$((failures + 1))
}

# Text mode: every line break is CR LF, none is LF alone or CR CR LF. The LF
# form is what the line-by-line comparisons read.
check_text_mode() {
  local file=$1
  perl -pe 's/\r\n/\n/g' "$file" >"$file.lf"
  perl -pe 's/\n/\r\n/' "$file.lf" | cmp -s - "$file" && ! grep -q $'\r' "$file.lf" ||
    fail "$file: a line break is not CR LF"
}

same() {
  local what=$1 expected=$2 actual=$3
  diff -u "$expected" "$actual" || fail "$what differs (- expected, + actual)"
}

serve_port com2
serve_port com1 --no-device

started=$SECONDS
run_session owmem all_commands "$wine" "$program"
echo "wine session: owmem.exe ran all seven commands in $((SECONDS - started)) s"
run_session owmem-sim.exe all_commands "$wine" "$reference"
run_session owmem-sim all_commands "$linux_reference"

for windows in owmem owmem-sim.exe; do
  check_text_mode "$work/$windows/stdout"
  check_text_mode "$work/$windows/stderr"
done
same "owmem-sim.exe's standard output" "$work/owmem-sim/stdout" "$work/owmem-sim.exe/stdout.lf"
same "owmem-sim.exe's standard error" "$work/owmem-sim/stderr" "$work/owmem-sim.exe/stderr.lf"
same "owmem.exe's standard output" "$work/owmem-sim/stdout" "$work/owmem/stdout.lf"
# The session selects COM3, which the simulated PC lacks silently.
grep -Eq '^COM3: .+$' "$work/owmem/stderr.lf" && [[ $(wc -l <"$work/owmem/stderr.lf") == 1 ]] ||
  fail "owmem.exe's standard error is not one line about COM3: $(cat "$work/owmem/stderr.lf")"
for windows in owmem owmem-sim.exe; do
  same "$windows's exit status" "$work/owmem-sim/status" "$work/$windows/status"
  cmp "$work/owmem-sim/saved.txt" "$work/$windows/saved.txt" ||
    fail "$windows saved another image than owmem-sim"
done
[[ $(wc -c <"$work/owmem/saved.txt") == 392 ]] || fail "the saved image is not 392 bytes"

# Fill and Load with page writes; the command line.
run_session owmem-pages page_writes "$wine" "$program" --page-writes
run_session owmem-sim-pages page_writes "$linux_reference" --page-writes
check_text_mode "$work/owmem-pages/stdout"
same "owmem.exe's page writes" "$work/owmem-sim-pages/stdout" "$work/owmem-pages/stdout.lf"
same "owmem.exe's exit status after page writes" "$work/owmem-sim-pages/status" \
  "$work/owmem-pages/status"
# The same session with an active adapter: owsim plays its chip.
end_children
children=()
serve_port com2 --adapter=active
serve_port com1 --adapter=active --no-device
run_session owmem-active all_commands "$wine" "$program" --adapter=active
check_text_mode "$work/owmem-active/stdout"
check_text_mode "$work/owmem-active/stderr"
same "owmem.exe's output with an active adapter" "$work/owmem-sim/stdout" \
  "$work/owmem-active/stdout.lf"
same "owmem.exe's exit status with an active adapter" "$work/owmem-sim/status" \
  "$work/owmem-active/status"
cmp "$work/owmem-sim/saved.txt" "$work/owmem-active/saved.txt" ||
  fail "owmem.exe with an active adapter saved another image than owmem-sim"
same "owmem.exe's standard error with an active adapter" "$work/owmem/stderr.lf" \
  "$work/owmem-active/stderr.lf"
version=$("$linux_reference" --version)
[[ $("$wine" "$program" --version) == "owmem ${version#owmem-sim }"$'\r' ]] ||
  fail "owmem.exe --version does not give its name and version"
for windows in "$program" "$reference"; do
  "$wine" "$windows" --help >"$work/help.out" 2>&1 || fail "$windows --help: not status 0"
  "$wine" "$windows" -h >"$work/short-help.out" 2>&1 || fail "$windows -h: not status 0"
  grep -q '^Usage: owmem' "$work/help.out" && cmp -s "$work/help.out" "$work/short-help.out" ||
    fail "$windows -h does not show the usage as --help does"
done
status=0
"$wine" "$program" --bogus >"$work/refused.out" 2>"$work/refused.err" </dev/null || status=$?
[[ $status == 2 && ! -s $work/refused.out ]] && grep -q '^Usage: owmem ' "$work/refused.err" ||
  fail "owmem.exe --bogus: status $status, not the usage on standard error and status 2"

if ((failures == 0)); then
  echo "wine session: owmem.exe and owmem-sim.exe gave owmem-sim's transcript" \
    "(COM3 absent: $(cat "$work/owmem/stderr.lf"))"
fi
((failures == 0))
