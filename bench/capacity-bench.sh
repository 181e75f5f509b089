#!/usr/bin/env bash
# What the launcher expands, and the memory it takes doing so, under Wine.
#
#   bash bench/capacity-bench.sh [--arch i686|x86_64] KIND:MB[,KIND:MB...] ...
# Each argument is one launcher: its files, of a KIND and a size in MB (10^6 bytes):
#   text    C headers repeated (compress about 5x)     zeros   (about 1000x)
#   binary  Wine's DLLs repeated (about 2.5x)          random  (not at all)
# e.g. `text:1500` (one 1.5 GB file) or `binary:1500,binary:1500` (3 GB in two files).
# Packs them with the native vestrelpack (level 1; build refuses what the launcher
# cannot expand, which is printed as the result), runs the launcher with /X:DIR /S /L under
# Wine while sampling its process's memory every 50 ms (/proc: VmHWM, the peak resident
# set with the payloads' mapped image pages; RssAnon at its largest, the memory of its
# own), compares every file and deletes everything. Needs the native tree and the stub's
# (win32, or win64 with --arch x86_64). Scratch goes to build/capacity (or $VESTREL_SCRATCH).
# VESTREL_CODEC=lzma packs with --codec lzma instead. The run's log line "Package checked"
# gives the launcher's check of itself, in milliseconds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
B=${VESTREL_BUILD:-$root/build}
export VESTREL_BUILD=$B
arch=i686
if [ "${1:-}" = --arch ]; then arch=$2; shift 2; fi
tree=win32
[ "$arch" = x86_64 ] && tree=win64
stub=${VESTREL_STUB:-$B/$tree/shell/SetVestrel.exe}
pack=$B/native/tools/vestrelpack
work=${VESTREL_SCRATCH:-$B/capacity}
mkdir -p "$work"
. scripts/wine-env.sh
vestrel_wine_boot
vestrel_wineserver_start

# Sources, made once: 64 MB of each kind but zeros, cycled to any size.
src() {
  local kind=$1 f=$work/src-$1
  if [ ! -s "$f" ]; then
    case $kind in
      text) (set +o pipefail; find /usr/include -name '*.h' -type f | LC_ALL=C sort | xargs cat 2>/dev/null | head -c 64000000 >"$f") ;;
      binary) (set +o pipefail; cat /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/*.dll | head -c 64000000 >"$f") ;;
      random) head -c 64000000 /dev/urandom >"$f" ;;
      *) echo "unknown kind $kind" >&2; exit 2 ;;
    esac
  fi
  echo "$f"
}
make_file() {  # KIND MB OUT
  if [ "$1" = zeros ]; then head -c $(($2 * 1000000)) /dev/zero >"$3"; return; fi
  local s
  s=$(src "$1")
  (set +o pipefail; while :; do cat "$s"; done | head -c $(($2 * 1000000)) >"$3")
}

winpath() { echo "Z:$1" | tr / '\\'; }
for package in "$@"; do
  rm -rf "$work/files" "$work/out" "$work/Setup.exe"
  mkdir -p "$work/files"
  i=0
  header=$work/header.txt
  printf '\r\n' >"$header"  # no command: /X runs none anyway
  for file in ${package//,/ }; do
    i=$((i + 1))
    make_file "${file%%:*}" "${file##*:}" "$work/files/f$i.bin"
    # Its own name over its first bytes: files of the same bytes would be stored once.
    printf 'f%d.bin' $i | dd of="$work/files/f$i.bin" conv=notrunc status=none
    printf 'F%d=f%d.bin\r\n' $i $i >>"$header"
  done
  args=()
  for n in $(seq $i); do args+=(--payload "F$n=$work/files/f$n.bin"); done
  echo "== $arch $package"
  codec=(--level 1)
  [ "${VESTREL_CODEC:-deflate}" = lzma ] && codec=(--codec lzma)
  if ! "$pack" build --stub "$stub" "${codec[@]}" --header "$header" "${args[@]}" -o "$work/Setup.exe"; then
    echo "result: refused by vestrelpack build"
    continue
  fi
  echo "launcher: $(stat -c %s "$work/Setup.exe") bytes"
  t0=$(date +%s%N)
  "$VESTREL_WINE" "$work/Setup.exe" "/X:$(winpath "$work/out")" /S "/L:$(winpath "$work/run.log")" &
  runner=$!
  hwm=0 anon=0
  while kill -0 $runner 2>/dev/null; do
    for p in $(grep -lx 'Setup.exe' /proc/[0-9]*/comm 2>/dev/null | cut -d/ -f3); do
      read -r h a < <(awk '/^VmHWM/ {h=$2} /^RssAnon/ {a=$2} END {print h+0, a+0}' "/proc/$p/status" 2>/dev/null || echo "0 0")
      [ "$h" -gt "$hwm" ] && hwm=$h
      [ "$a" -gt "$anon" ] && anon=$a
    done
    sleep 0.05
  done
  rc=0
  wait $runner || rc=$?
  t1=$(date +%s%N)
  same=yes
  for n in $(seq $i); do cmp -s "$work/files/f$n.bin" "$work/out/f$n.bin" || same=no; done
  echo "exit $rc, $(((t1 - t0) / 1000000)) ms, files equal: $same, peak resident $((hwm / 1024)) MiB, peak own (anonymous) $((anon / 1024)) MiB"
  tr -d '\r' <"$work/run.log" | grep -E "Package checked|Payload|Failed" || true
  rm -rf "$work/files" "$work/out" "$work/Setup.exe" "$work/run.log"
done
