#!/usr/bin/env bash
# The whole launcher with either codec: the payload set of launcher-bench.sh (about
# 100 MB: Wine's largest x86_64 DLLs, 80 MB, and 20 MB of C headers) built by the native
# vestrelpack into the same stub once with the default codec and once with --codec lzma,
# each run RUNS times under Wine: launcher start to first setup command (median) and the
# launcher's peak working set as its first command sees it (median), and their ratios.
#   bash bench/launcher-lzma-bench.sh [RUNS] [ARCH]   (ARCH x86_64 (default) or i686;
#                                                     needs the native and win64 trees)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5} arch=${2:-x86_64}
B=${VESTREL_BUILD:-$PWD/build}
export VESTREL_BUILD=$B
work=$B/launcher-bench
. "$PWD/bench/launcher-payloads.sh"
launcher_bench_setup "$arch" "$work"
log=$work/probe.log
# The probe first: its command runs once every file is expanded.
{
  printf 'bench-probe.exe %s\n' "$(winpath "$log")"
  printf 'PROBE=bench-probe.exe\n'
  i=0
  for f in "$work/files"/*; do
    name=$(basename "$f")
    [ "$name" = bench-probe.exe ] && continue
    i=$((i + 1))
    printf 'P%02d=%s\n' "$i" "$name"
  done
} >"$work/files/lzma-bench.manifest"
for codec in deflate lzma; do
  start=$(date +%s.%N)
  "$pack" build -q --codec "$codec" --stub "$stub" --manifest "$work/files/lzma-bench.manifest" \
    -o "$work/Bench-$codec.exe"
  echo "== $codec: launcher $(stat -c %s "$work/Bench-$codec.exe") bytes, built in $(echo "$(date +%s.%N) - $start" | bc) s"
done

. scripts/wine-env.sh
vestrel_wine_boot
vestrel_wineserver_start
bench=$B/win64/bench/launcher-bench.exe
for codec in deflate lzma; do
  echo "== $codec ($arch launcher): start to first setup command, $runs runs"
  "$VESTREL_WINE" "$bench" start "$(winpath "$work/Bench-$codec.exe")" "$(winpath "$log")" "$runs" |
    tee "$work/start-$codec.txt"
done
val() { sed -n "s/^$2=//p" "$1" | tail -1; }
median_peak() { sed -n 's/.* peak_ws=\([0-9-]*\).*/\1/p' "$1" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
awk -v d="$(val "$work/start-deflate.txt" median_start_to_command_ms)" \
    -v l="$(val "$work/start-lzma.txt" median_start_to_command_ms)" \
    -v pd="$(median_peak "$work/start-deflate.txt")" -v pl="$(median_peak "$work/start-lzma.txt")" \
    -v sd="$(stat -c %s "$work/Bench-deflate.exe")" -v sl="$(stat -c %s "$work/Bench-lzma.exe")" 'BEGIN {
  mib = 1048576
  printf "== summary (%s launcher, medians of this run)\n", "'"$arch"'"
  printf "launcher size:            default %10d bytes, lzma %10d bytes: lzma/default %.3f\n", sd, sl, sl / sd
  printf "start -> first command:   default %7.0f ms, lzma %7.0f ms: lzma/default %.2f\n", d, l, l / d
  printf "peak working set:         default %7.1f MiB, lzma %7.1f MiB: lzma - default %+.1f MiB\n", pd / mib, pl / mib, (pl - pd) / mib
}'
