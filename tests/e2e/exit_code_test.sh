#!/usr/bin/env bash
# The whole exit code through scripts/wine.sh: a Unix exit status keeps 8 bits, so
# --exit-code prints the code that GetExitCodeProcess gives (tools/wine/ExitCode.cpp) in one
# line, while the status stays its low 8 bits; without it (and without a terminal, as
# under CTest) nothing is added.
#   exit_code_test.sh WINE.sh VESTRELPACK.exe STUB.exe PROBE.exe EXITCODE.exe WORKDIR
set -euo pipefail
wine=$1 pack=$2 stub=$3 probe=$4 reporter=$5 work=$6
# wine.sh finds the reporter in the build root that holds this tree.
VESTREL_BUILD=$(cd "$(dirname "$reporter")/../.." && pwd)
export VESTREL_BUILD
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$probe" probe.exe
launcher() {  # launcher NAME COMMANDS
  printf '%s\r\nPROBE=probe.exe\r\n' "$2" > "$1.txt"
  "$wine" "$pack" build --stub "$stub" --header "$1.txt" --payload PROBE=probe.exe -o "$1.exe" >/dev/null
}
launcher reboot "probe.exe probe.log a exit=3010"
launcher failed "probe.exe probe.log a|missing.exe"

failures=0
expect() {  # expect WHAT STATUS LINE -- WINE.sh ARGS...
  local what=$1 want_status=$2 want_line=$3 status=0
  shift 4
  "$@" 2>err.txt || status=$?
  [ "$status" != 77 ] || { cat err.txt; exit 77; }  # an i686 launcher where none can run
  local line
  line=$(tr -d '\r' <err.txt | grep -a 'exit code' || true)
  if [ "$status" != "$want_status" ] || [ "$line" != "$want_line" ]; then
    echo "FAILED $what: status $status, line '$line'; expected $want_status, '$want_line'"
    sed 's/^/  stderr: /' err.txt
    failures=$((failures + 1))
  else
    echo "ok $what: $line (status $status)"
  fi
}
expect "/S, a setup program's 3010" 194 "reboot.exe: exit code 3010" -- "$wine" --exit-code reboot.exe /S
expect "/S, a program that cannot start" 67 "failed.exe: exit code 1603" -- "$wine" --exit-code failed.exe /S
expect "child mode, setup failed" 255 "failed.exe: exit code -1 (0xFFFFFFFF)" -- "$wine" --exit-code failed.exe 0 0
expect "without --exit-code" 194 "" -- "$wine" reboot.exe /S
[ "$failures" = 0 ]
