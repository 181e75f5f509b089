#!/usr/bin/env bash
# A disk that fills up under the launcher: a tmpfs of 512 KiB (mounted here, so root
# is needed; 77, skipped, without) as the /X folder and as the temporary folder, and a
# payload of 2 MiB. With switches the message names the file and the system's reason,
# and the file that did not fit is removed; child mode fails as it always has, leaving
# what was written.
#   full_disk_wine_test.sh WINE VESTRELPACK WORKDIR STUB.exe...
set -euo pipefail
wine=$1 pack=$2 work=$3
shift 3
fail() { echo "FAIL: $*" >&2; exit 1; }
disk=$work/disk
umount "$disk" 2>/dev/null || true
rm -rf "$work"
mkdir -p "$work/product" "$disk"
mount -t tmpfs -o size=512k tmpfs "$disk" 2>/dev/null || { echo "cannot mount a small tmpfs here: skipped"; exit 77; }
# A wine server of its own, started after the mount: one started before would not see it.
export WINEPREFIX=$work/prefix
trap '"$wine" --wineserver -k 2>/dev/null || true; sleep 1; umount "$disk" 2>/dev/null || true' EXIT
cd "$work"
printf small > product/a.txt
head -c 2097152 /dev/zero > product/big.bin
win() { local p=$1; printf '%s' "Z:${p//\//\\}"; }
"$wine" --boot
"$wine" --wine reg add 'HKCU\Environment' /v TEMP /d "$(win "$disk/tmp")" /f >/dev/null 2>&1
"$wine" --wine reg add 'HKCU\Environment' /v TMP /d "$(win "$disk/tmp")" /f >/dev/null 2>&1
for stub in "$@"; do
  arch=$(basename "$(dirname "$(dirname "$stub")")")
  "$pack" build -q --stub "$stub" --dir product --command a.txt -o Setup.exe || fail "$arch: build"
  rm -rf "$disk/out" "$disk/tmp"
  mkdir -p "$disk/tmp"
  rc=0
  "$wine" ./Setup.exe /S "/X:$(win "$disk/out")" </dev/null 2>err.txt || rc=$?
  [ "$rc" != 77 ] || exit 77
  [ "$rc" = 67 ] || fail "$arch: /S /X: exit code $rc: $(cat err.txt)"
  # The file, and the system's text for ERROR_DISK_FULL: Windows' or Wine's.
  line=$(grep -F "Cannot write the file $(win "$disk/out")\\big.bin: " err.txt || true)
  case $line in
    *": There is not enough space on the disk."* | *": Disk full."*) ;;
    *) fail "$arch: /S /X: the message: $(cat err.txt)" ;;
  esac
  [ "$(cat "$disk/out/a.txt")" = small ] || fail "$arch: /S /X: a.txt"
  [ ! -e "$disk/out/big.bin" ] || fail "$arch: /S /X: what did not fit stays: $(ls -l "$disk/out")"
  rm -rf "$disk/out"
  # Child mode, no window to tell: exit code -1, and the truncated file stays in its folder.
  rc=0
  "$wine" ./Setup.exe 0 0 </dev/null 2>err.txt || rc=$?
  [ "$rc" = 255 ] || fail "$arch: child mode: exit code $rc: $(cat err.txt)"
  left=$(find "$disk/tmp" -name big.bin -size -2048k)
  [ -n "$left" ] || fail "$arch: child mode: no part of big.bin left: $(find "$disk/tmp")"
  echo "$arch: OK"
done
