#!/usr/bin/env bash
# Runs owmem-pcio, and owmem on the guest kernel's own serial driver (with a
# passive adapter and with an active one), inside an emulated PC (QEMU, software emulation) whose COM ports are owsim instances on
# pseudo-terminals, and compares each session's transcript (stdout, stderr,
# exit status and the files it leaves) with the reference: the same session on
# owmem-sim, or an expected transcript where the simulated PC has no such
# machine. The time each case took in the guest is shown.
#
# Exit status: 0 all sessions match, 1 a difference or a failure, 77 a
# prerequisite is missing (only outside CI: with CI=true that is a failure).
set -euo pipefail

usage() {
  echo "usage: $0 --program STATIC_OWMEM_PCIO --termios-program STATIC_OWMEM" \
    "--owsim OWSIM --reference OWMEM_SIM --kernel-cache DIR --sessions DIR --work DIR" >&2
  exit 2
}

while (($# > 0)); do
  case $1 in
    --program) program=$2 ;;
    --termios-program) termios_program=$2 ;;
    --owsim) owsim=$2 ;;
    --reference) reference=$2 ;;
    --kernel-cache) kernel_cache=$2 ;;
    --sessions) sessions=$2 ;;
    --work) work=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[[ -n ${program:-} && -n ${termios_program:-} && -n ${owsim:-} && -n ${reference:-} && -n ${kernel_cache:-} &&
  -n ${sessions:-} && -n ${work:-} ]] || usage

here=$(cd "$(dirname "$0")" && pwd)
busybox=/bin/busybox
boot_limit_seconds=240

missing() {
  echo "emulated PC: $1 (tests/emulated_pc/prepare.sh installs it)" >&2
  if [[ ${CI:-} == true ]]; then
    exit 1
  fi
  exit 77
}

qemu=$(command -v qemu-system-x86_64) || missing "qemu-system-x86_64 is not installed"
kernels=("$kernel_cache"/root/boot/vmlinuz-*)
[[ -e ${kernels[0]} ]] || missing "no kernel unpacked in $kernel_cache"
kernel=${kernels[0]}
if [[ ! -x $busybox ]] || readelf -l "$busybox" 2>/dev/null | grep -q 'interpreter'; then
  missing "no static busybox at $busybox"
fi

rm -rf "$work"
mkdir -p "$work"
source "$(dirname "${BASH_SOURCE[0]}")/../support/background_children.sh"

# Starts owsim with the given options and sets the variable named first to the
# pseudo-terminal it serves. Not in a command substitution: the owsim must be a
# child of this shell, so that the clean-up can end it.
start_owsim() {
  local -n terminal=$1
  local log=$2
  shift 2
  "$owsim" "$@" >"$log.out" 2>"$log.err" &
  note_child $!
  terminal=""
  for _ in $(seq 100); do
    terminal=$(head -n 1 "$log.out" 2>/dev/null || true)
    [[ -n $terminal ]] && return
    sleep 0.05
  done
  echo "owsim $* gave no pseudo-terminal:" >&2
  cat "$log.err" >&2
  exit 1
}

# Lays out the folder of one case: the operator's input, the program's
# arguments when it has any, the files it reads, and its setup when it has one. A termios case takes the
# session and arguments of its name without the prefix unless it has its own,
# and the COM port variables of its own or of every termios case. A case
# named termios_active_NAME is NAME with an active adapter: its arguments
# begin with --adapter=active.
make_case() {
  local name=$1 folder=$2
  mkdir -p "$folder"
  local base=${name#termios_} adapter=""
  if [[ $base == active_* ]]; then
    base=${base#active_}
    adapter=--adapter=active
  fi
  local session=$sessions/$name.stdin
  [[ -e $session ]] || session=$sessions/$base.stdin
  cp "$session" "$folder/stdin"
  local arguments=$sessions/$name.arguments
  [[ -e $arguments ]] || arguments=$sessions/$base.arguments
  if [[ -n $adapter ]]; then
    echo "$adapter $(cat "$arguments" 2>/dev/null)" >"$folder/arguments"
  elif [[ -e $arguments ]]; then
    cp "$arguments" "$folder/arguments"
  fi
  cp "$sessions/image.txt" "$folder/"
  [[ ! -e $sessions/$name.setup ]] || cp "$sessions/$name.setup" "$folder/setup"
  if [[ $name == termios* ]]; then
    local environment=$sessions/$name.environment
    [[ -e $environment ]] || environment=$sessions/termios.environment
    cp "$environment" "$folder/environment"
  fi
}

# Boots one emulated PC with COM1 and COM2 on the given pseudo-terminals, runs
# the cases and unpacks each case's folder into $machine/guest/CASE.
boot_machine() {
  local machine=$1 com1=$2 com2=$3
  shift 3
  local cases=()
  for name in "$@"; do
    make_case "$name" "$machine/cases/$name"
    cases+=("$machine/cases/$name")
  done
  sh "$here/build_initramfs.sh" "$machine/initrd.gz" "$busybox" "$program" "$termios_program" \
    "${cases[@]}"
  # The guest's console is a UART at 0x3e0, which the BIOS does not list as a
  # COM port. The VGA card keeps the BIOS from writing its messages to COM1.
  local started=$SECONDS
  timeout "$boot_limit_seconds" "$qemu" -accel tcg -machine pc -m 256 -smp 1 \
    -nodefaults -no-user-config -no-reboot -display none -monitor none -vga std \
    -kernel "$kernel" -initrd "$machine/initrd.gz" \
    -append "console=uart8250,io,0x3e0,115200n8 loglevel=1 panic=-1" \
    -chardev "file,id=console,path=$machine/console.log" \
    -device isa-serial,iobase=0x3e0,irq=5,chardev=console \
    -serial "$com1" -serial "$com2" >"$machine/qemu.log" 2>&1 || {
    echo "emulated PC $machine: QEMU failed or ran out of time:" >&2
    cat "$machine/qemu.log" >&2
    tail -n 20 "$machine/console.log" >&2
    return 1
  }
  grep -a 'owmem-guest: ' "$machine/console.log" | grep -av ': \(begin\|end\) ' | tr -d '\r' |
    awk '/ ran from / { $0 = $0 sprintf(" (%.2f s)", $(NF - 1) - $(NF - 3)) } { print }'
  echo "emulated PC $(basename "$machine"): booted, ran and powered off in $((SECONDS - started)) s"
  for name in "$@"; do
    mkdir -p "$machine/guest/$name"
    tr -d '\r' <"$machine/console.log" |
      sed -n "/^owmem-guest: begin $name\$/,/^owmem-guest: end $name\$/p" |
      grep -a '^[A-Za-z0-9+/=]*$' | base64 -d | tar -x -C "$machine/guest/$name"
  done
}

# The same case on this host with the reference program: $machine/host/CASE.
# Where owmem says why a port is absent and the simulated PC has nothing to
# say, the case keeps what owmem says in CASE.stderr (an active adapter's
# case its passive twin's). The simulated PC's adapter is passive: the
# reference takes the case's arguments but the adapter.
run_reference() {
  local machine=$1 name=$2
  local folder=$machine/host/$name
  cp -r "$machine/cases/$name" "$folder"
  local status=0
  (cd "$folder" && "$reference" $(sed 's/--adapter=active//' arguments 2>/dev/null) <stdin \
    >stdout 2>stderr) || status=$?
  echo "$status" >"$folder/status"
  local said=$sessions/${name/termios_active_/termios_}.stderr
  if [[ -e $said ]]; then
    cp "$said" "$folder/stderr"
  fi
}

# The expected transcript kept with the sessions: $machine/host/CASE.
take_expected() {
  local machine=$1 name=$2
  local folder=$machine/host/$name
  cp -r "$machine/cases/$name" "$folder"
  cp "$sessions/$name.expected/"* "$folder/"
}

passes=0
failures=0
compare() {
  local machine=$1 name=$2
  if diff -r -u "$machine/host/$name" "$machine/guest/$name"; then
    echo "session $name: the emulated PC gave the same transcript"
    passes=$((passes + 1))
  else
    echo "session $name: the emulated PC differs (- reference, + emulated PC)"
    failures=$((failures + 1))
  fi
}

# A device on COM2 and an idle bus on COM1, as on the simulated PC.
with_device=$work/with_device
mkdir -p "$with_device/host"
start_owsim com1 "$with_device/com1" --no-device --pace
start_owsim com2 "$with_device/com2" --pace
boot_machine "$with_device" "$com1" "$com2" dump all_commands fill page_writes protected_links &
boot_with_device=$!

# The same machine for owmem on the kernel's driver: COM1 is /dev/ttyS2 at
# 0x3f8, COM2 /dev/ttyS1 at 0x2f8 and COM3 /dev/ttyS3, an address with no UART;
# /dev/ttyS0 is the console. The last case leaves COM1 to its default.
termios=$work/termios
mkdir -p "$termios/host"
start_owsim com1 "$termios/com1" --no-device --pace
start_owsim com2 "$termios/com2" --pace
boot_machine "$termios" "$com1" "$com2" termios_dump termios_all_commands termios_fill \
  termios_page_writes termios_console &
boot_termios=$!

# The same for owmem with an active adapter on each port: owsim plays its
# chip, paced by the chip's timing.
active=$work/active
mkdir -p "$active/host"
start_owsim com1 "$active/com1" --adapter=active --no-device --pace
start_owsim com2 "$active/com2" --adapter=active --pace
boot_machine "$active" "$com1" "$com2" termios_active_dump termios_active_all_commands \
  termios_active_fill termios_active_page_writes &
boot_active=$!

# No device anywhere, and the program without the rights to reach the ports.
no_device=$work/no_device
mkdir -p "$no_device/host"
start_owsim com1 "$no_device/com1" --no-device --pace
start_owsim com2 "$no_device/com2" --no-device --pace
boot_machine "$no_device" "$com1" "$com2" no_device unprivileged &
boot_no_device=$!

wait "$boot_with_device"
wait "$boot_no_device"
wait "$boot_termios"
wait "$boot_active"

for name in dump all_commands fill page_writes; do
  run_reference "$with_device" "$name"
  compare "$with_device" "$name"
  run_reference "$termios" "termios_$name"
  compare "$termios" "termios_$name"
  run_reference "$active" "termios_active_$name"
  compare "$active" "termios_active_$name"
done
take_expected "$termios" termios_console
compare "$termios" termios_console
take_expected "$with_device" protected_links
compare "$with_device" protected_links

# owmem held /dev/ttyS1 with the receive trigger at one byte and put the level
# it found back: the guest shows the same level before and after the cases.
levels=$(tr -d '\r' <"$termios/console.log" |
  sed -n 's/^owmem-guest: receive FIFO trigger of ttyS1 //p' | sort -u)
if [[ -n $levels && $(wc -l <<<"$levels") -eq 1 ]]; then
  echo "receive FIFO trigger of ttyS1: $levels before and after owmem"
  passes=$((passes + 1))
else
  echo "receive FIFO trigger of ttyS1: not put back: $levels"
  failures=$((failures + 1))
fi
take_expected "$no_device" no_device
compare "$no_device" no_device
take_expected "$no_device" unprivileged
compare "$no_device" unprivileged

echo "$passes passed, $failures failed"
((failures == 0))
