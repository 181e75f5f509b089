#!/usr/bin/env bash
# Whole-launcher benchmark under Wine, with the payload decode alone beside it.
#
#   bash bench/launcher-bench.sh [RUNS]      (default 5; needs the native and win64 trees)
# Builds a payload set of about 100 MB (the largest of Wine's own x86_64 DLLs, 80 MB, and
# 20 MB of C headers as text, which compresses past the decoder's first guess of 4x),
# compresses each file once with the native vestrelpack (kept in build/launcher-bench
# while the file is unchanged), packs those streams as they are (--raw) into the win64
# stub with a probe as the first setup command, then under Wine (the private prefix of
# scripts/wine-env.sh) measures:
#   (a) launcher start -> first setup command start, median of RUNS, beside the same for a
#       launcher that carries only the probe (process start under wine);
#   (b) TFastInflate over the same payloads in one process: warm (one stream, its pages
#       touched before) and cold (a fresh stream each time, as the launcher decodes),
#       medians of RUNS, and (a)/(b) with the warm figure;
#   (c) the launcher's peak working set (GetProcessMemoryInfo, as its first command sees
#       it) less the probe-only launcher's, against the largest payload; (c2) the same for
#       a launcher with the text alone, the payload that outgrows the decoder's first
#       guess. The working set includes the compressed payloads, mapped with the image.
#   Also the cost of touching fresh memory, which is what separates cold from warm.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-5}
B=${VESTREL_BUILD:-$root/build}
export VESTREL_BUILD=$B
work=$B/launcher-bench
mkdir -p "$work/files" "$work/vpk" "$B/win64/bench"
pack=$B/native/tools/vestrelpack
stub=$B/win64/shell/SetVestrel.exe
for t in native win64; do
  [ -f "$B/$t/build.ninja" ] || { echo "no $B/$t: run scripts/build.sh native win64 first" >&2; exit 2; }
done
# Brought up to date here, the Windows helpers included (the win64 tree's bench targets).
cmake --build "$B/native" --target vestrelpack >/dev/null
cmake --build "$B/win64" --target SetVestrel bench-probe launcher-bench >/dev/null

. "$root/bench/launcher-payloads.sh"
launcher_payloads "$work/files"
cp "$B/win64/bench/bench-probe.exe" "$work/files/bench-probe.exe"

winpath() { echo "Z:$1" | tr / '\\'; }
log=$work/probe.log
header=$work/header.txt
printf 'bench-probe.exe %s\r\n' "$(winpath "$log")" >"$header"
args=()
vpks=()
i=0
for f in "$work/files"/*; do
  name=$(basename "$f")
  vpk=$work/vpk/$name.vpk
  if [ ! -s "$vpk" ] || [ "$f" -nt "$vpk" ]; then "$pack" compress "$f" "$vpk" >/dev/null; fi
  i=$((i + 1))
  printf 'P%02d=%s\r\n' "$i" "$name" >>"$header"
  args+=(--raw "P$(printf %02d $i)=$vpk")
  vpks+=("$(winpath "$vpk")")
done
launcher=$work/BenchSetup.exe
"$pack" build --stub "$stub" --header "$header" "${args[@]}" -o "$launcher" >/dev/null
# The same launcher with the probe alone.
empty=$work/EmptySetup.exe
printf 'bench-probe.exe %s\r\nPROBE=bench-probe.exe\r\n' "$(winpath "$log")" >"$work/empty-header.txt"
"$pack" build --stub "$stub" --header "$work/empty-header.txt" --raw "PROBE=$work/vpk/bench-probe.exe.vpk" \
  -o "$empty" >/dev/null
# And with the text alone: its stream grows past the decoder's first guess, so this
# launcher's peak shows what that growth costs.
text=$work/TextSetup.exe
printf 'bench-probe.exe %s\r\nPROBE=bench-probe.exe\r\nTEXT=headers.txt\r\n' "$(winpath "$log")" >"$work/text-header.txt"
"$pack" build --stub "$stub" --header "$work/text-header.txt" --raw "PROBE=$work/vpk/bench-probe.exe.vpk" \
  --raw "TEXT=$work/vpk/headers.txt.vpk" -o "$text" >/dev/null

. scripts/wine-env.sh
vestrel_wine_boot
vestrel_wineserver_start
bench=$B/win64/bench/launcher-bench.exe
echo "== payloads: $i files, $(du -cb "$work/files" | tail -1 | cut -f1) bytes; launcher $(stat -c %s "$launcher") bytes"
echo "== (a0) the probe-only launcher, start to first setup command, $runs runs"
"$VESTREL_WINE" "$bench" start "$(winpath "$empty")" "$(winpath "$log")" "$runs" | tee "$work/start-empty.txt"
echo "== (a) launcher start to first setup command, $runs runs"
"$VESTREL_WINE" "$bench" start "$(winpath "$launcher")" "$(winpath "$log")" "$runs" | tee "$work/start.txt"
echo "== (c2) the text-only launcher, $runs runs"
"$VESTREL_WINE" "$bench" start "$(winpath "$text")" "$(winpath "$log")" "$runs" | tee "$work/start-text.txt"
echo "== (b) decode alone in one process, warm buffers (median of $runs per payload)"
"$VESTREL_WINE" "$bench" decode "$runs" "${vpks[@]}" | tee "$work/decode.txt"

val() { sed -n "s/^$2=//p" "$1" | tail -1; }
median_peak() { sed -n 's/.* peak_ws=\([0-9-]*\).*/\1/p' "$1" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
echo "== summary (medians of this run)"
awk -v a="$(val "$work/start.txt" median_start_to_command_ms)" \
    -v a0="$(val "$work/start-empty.txt" median_start_to_command_ms)" \
    -v b="$(val "$work/decode.txt" decode_warm_ms)" -v cold="$(val "$work/decode.txt" decode_cold_ms)" \
    -v peak="$(median_peak "$work/start.txt")" -v peak0="$(median_peak "$work/start-empty.txt")" \
    -v largest="$(val "$work/decode.txt" largest_out)" -v out="$(val "$work/decode.txt" out_bytes)" \
    -v touch="$(val "$work/decode.txt" first_touch_s_per_gib)" \
    -v peakt="$(median_peak "$work/start-text.txt")" -v textout="$(sed -n 's/^payload=headers.txt.vpk .* out=\([0-9]*\).*/\1/p' "$work/decode.txt")" 'BEGIN {
  mib = 1048576
  printf "(a)  start -> first command:              %7.0f ms\n", a
  printf "(a0) same, probe-only launcher:            %7.0f ms   (a)-(a0) = %.0f ms\n", a0, a - a0
  printf "(b)  decode alone, warm buffers:           %7.0f ms   (a)/(b) = %.2f   ((a)-(a0))/(b) = %.2f\n", b, a / b, (a - a0) / b
  printf "     decode alone, fresh streams (cold):   %7.0f ms   cold-warm = %.0f ms; (a)-(a0)-cold = %.0f ms (writes, mapping)\n", cold, cold - b, a - a0 - cold
  printf "     first touch of fresh memory: %.2f s/GiB: once over the %.0f MiB of output ~ %.0f ms\n", touch, out / mib, touch * out / 1073741824 * 1000
  printf "(c)  peak working set %.1f MiB, probe-only %.1f MiB: payloads add %.1f MiB; largest payload %.1f MiB (x%.2f)\n", peak / mib, peak0 / mib, (peak - peak0) / mib, largest / mib, (peak - peak0) / largest
  printf "(c2) text-only launcher: peak %.1f MiB, adds %.1f MiB for its %.1f MiB payload (x%.2f)\n", peakt / mib, (peakt - peak0) / mib, textout / mib, (peakt - peak0) / textout
}'
