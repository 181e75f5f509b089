#!/usr/bin/env bash
# A compact LZMA launcher's segments expanded at once: the payload set of launcher-bench.sh
# (about 100 MB: Wine's largest x86_64 DLLs and 20 MB of C headers) built --codec
# lzma-compact as one stream per kind (the default) and in segments of SEGMENT MiB, each
# run RUNS times under Wine on 1, 2 and 4 processors (taskset): launcher start to first
# setup command, medians, and what the launcher's log says it ran at once.
#   bash bench/launcher-segments-bench.sh [RUNS] [ARCH] [SEGMENT]   (ARCH i686 (default) or x86_64)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5} arch=${2:-i686} segment=${3:-16}
B=${VESTREL_BUILD:-$PWD/build}
export VESTREL_BUILD=$B
work=$B/launcher-segments-bench
. "$PWD/bench/launcher-payloads.sh"
launcher_bench_setup "$arch" "$work"
log=$work/probe.log
rm -f "$work/segments.manifest"
"$pack" init -q --dir "$work/files" --command "bench-probe.exe $(winpath "$log")" -o "$work/segments.manifest"
"$pack" build -q --codec lzma-compact --stub "$stub" --manifest "$work/segments.manifest" --dir "$work/files" \
  -o "$work/Kinds.exe"
"$pack" build -q --codec lzma-compact --segment "$segment" --stub "$stub" --manifest "$work/segments.manifest" \
  --dir "$work/files" -o "$work/Segments.exe"
for l in Kinds Segments; do
  echo "== $l.exe: $(stat -c %s "$work/$l.exe") bytes, $("$pack" list "$work/$l.exe" | grep -c '^  segment ') segment(s)"
done

. scripts/wine-env.sh
vestrel_wine_boot
vestrel_wineserver_start
bench=$B/win64/bench/launcher-bench.exe
for l in Kinds Segments; do
  for cpus in 0 0-1 0-3; do
    # The wine server is the processors' too: started anew under the same mask.
    vestrel_wineserver_stop
    taskset -c "$cpus" "$VESTREL_WINE" --wineserver -p 2>/dev/null || true
    rm -f "$work/run.log"
    taskset -c "$cpus" "$VESTREL_WINE" "$work/$l.exe" /S "/X:$(winpath "$work/out")" "/L:$(winpath "$work/run.log")" >/dev/null 2>&1 || true
    at_once=$(sed -n 's/^Segments: \(.*\)\r*$/\1/p' "$work/run.log" | tr -d '\r')
    ms=$(taskset -c "$cpus" "$VESTREL_WINE" "$bench" start "$(winpath "$work/$l.exe")" "$(winpath "$log")" "$runs" |
      sed -n 's/^median_start_to_command_ms=//p' | tail -1)
    echo "$l.exe on processors $cpus: start to first command $ms ms (median of $runs); ${at_once:-one segment}"
  done
done
vestrel_wineserver_stop
