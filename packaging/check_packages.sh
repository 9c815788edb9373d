#!/usr/bin/env bash
# The packages as a user gets them. The Debian package: lintian finds no error
# or warning, nor missing hardening or a spelling without its override; dpkg
# installs it; its programs are in PATH, each with its manual page, and
# owmem-sim from PATH gives the transcript of a short session; dpkg removes it
# again, also when a check fails. The Windows zip: the four files,
# and its owmem-sim.exe, unpacked into a folder of its own, gives the same
# transcript under wine, in text mode.
# As root, on a machine where no owmem package is installed.
#   check_packages.sh DEB ZIP RUN_UNDER_WINE
set -euo pipefail
(($# == 3)) || {
  echo "usage: $0 DEB ZIP RUN_UNDER_WINE" >&2
  exit 2
}
deb=$(realpath "$1") zip=$(realpath "$2") wine=$(realpath "$3")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
session=$here/session.stdin expected=$here/session.expected

if dpkg -s owmem >/dev/null 2>&1; then
  echo "packages: an owmem package is installed already; this check would replace and" \
    "remove it" >&2
  exit 1
fi

work=$(mktemp -d)
installed=false
finish() {
  if $installed; then
    dpkg -r owmem >/dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM HUP

failures=0
fail() {
  echo "packages: $*" >&2
  failures=$((failures + 1))
}

# Runs a program on the session in the folder given, its standard output and
# error into files there: it must end with status 0, write nothing on standard
# error and give the transcript byte for byte.
check_session() {
  local what=$1 folder=$2 transcript=$3
  shift 3
  local status=0
  (cd "$folder" && "$@" <"$session" >stdout 2>stderr) || status=$?
  ((status == 0)) || fail "$what ended with status $status"
  [[ ! -s $folder/stderr ]] || fail "$what wrote on standard error: $(cat "$folder/stderr")"
  cmp -s "$transcript" "$folder/stdout" || fail "$what gave another transcript:
$(diff "$transcript" "$folder/stdout")"
}

report=$(lintian --fail-on error,warning --display-info "$deb") ||
  fail "lintian found errors or warnings"
echo "$report"
# The programs have the distribution's full hardening, and the program's own
# spellings are overridden with the reason: lintian names neither.
! grep -E ': (hardening-[a-z-]+|spelling-error-in-binary|typo-in-manual-page) ' <<<"$report" ||
  fail "lintian names missing hardening or a spelling that no override explains"

installed=true
dpkg -i "$deb" >/dev/null
files=$(dpkg -L owmem)
programs=$(sed -n 's|^/usr/bin/||p' <<<"$files" | LC_ALL=C sort | tr '\n' ' ')
case $(dpkg --print-architecture) in
  amd64 | i386) expected_programs="owmem owmem-pcio owmem-sim owsim " ;;
  *) expected_programs="owmem owmem-sim owsim " ;;
esac
[[ $programs == "$expected_programs" ]] || fail "/usr/bin holds $programs"
# man finds each program's page among the package's files; the pages of
# owmem-sim and owmem-pcio lead to owmem's.
for program in $programs; do
  [[ $(command -v "$program") == /usr/bin/$program ]] || fail "$program is not /usr/bin's in PATH"
  if ! page=$(man -w "$program") || ! grep -qx "$page" <<<"$files"; then
    fail "$program: no manual page of the package (man -w: ${page:-none})"
  fi
done
mkdir "$work/deb"
check_session "owmem-sim from PATH" "$work/deb" "$expected" owmem-sim
dpkg -r owmem >/dev/null
installed=false
[[ ! -e /usr/bin/owmem-sim ]] || fail "dpkg -r left /usr/bin/owmem-sim"

listing=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
[[ $listing == "LICENSE.txt README.txt owmem-sim.exe owmem.exe " ]] ||
  fail "the zip holds $listing"
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip"
# Text mode: the same transcript with CR LF line ends.
perl -pe 's/\n/\r\n/' "$expected" >"$work/expected.crlf"
check_session "owmem-sim.exe from the zip" "$work/zip" "$work/expected.crlf" "$wine" ./owmem-sim.exe

if ((failures == 0)); then
  echo "packages: $(basename "$deb") installed, ran and removed; $(basename "$zip") ran under wine"
fi
((failures == 0))
