#!/usr/bin/env bash
# /X without /S where no window can be made (a service, a session without a desktop;
# here a Wine process without an X display): the files are extracted as a silent run
# would, with exit code 0, and the log says why no progress window was shown.
#   no_desktop_test.sh EMULATOR VESTRELPACK.exe STUB.exe WORKDIR
set -euo pipefail
emulator=$1 pack=$2 stub=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
cd "$work"
printf 'the payload\n' > a.txt
printf 'a.txt\r\nA=a.txt\r\n' > header.txt
"$emulator" "$pack" build --stub "$stub" --header header.txt --payload A=a.txt -o launcher.exe
status=0
DISPLAY=:12345 "$emulator" launcher.exe /X:out /L:log.txt || status=$?
cat log.txt 2>/dev/null || echo "(no log)"
[ "$status" = 0 ] || { echo "exit code $status (low 8 bits), not 0"; exit 1; }
cmp a.txt out/a.txt
grep -q '^No desktop to show the progress window on' log.txt || { echo "the log does not say why"; exit 1; }
