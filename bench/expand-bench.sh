#!/usr/bin/env bash
# Whole-process expand: `vestrelpack expand` against peer_expand (libdeflate, told the
# output size) on one large payload stream, the two taking turns; prints the median
# wall time of each and their ratio. Page faults of first-touched output dominate both.
#   bench/expand-bench.sh [RUNS] [MEGABYTES]     (after scripts/build.sh native)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7} mb=${2:-190}
B=${VESTREL_BUILD:-$PWD/build}/native
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Executable code and data: Wine's x86_64 DLLs, as much as asked for.
cat /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/*.dll | head -c $((mb * 1000000)) >"$work/input.bin" || true  # cat ends on a closed pipe
size=$(stat -c %s "$work/input.bin")
"$B/tools/vestrelpack" compress "$work/input.bin" "$work/input.lzh"
echo "stream: $(stat -c %s "$work/input.lzh") bytes expanding to $size"
ms() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N); echo $(((t1 - t0) / 1000000)); }
ours=() peer=()
for _ in $(seq "$runs"); do
  ours+=("$(ms "$B/tools/vestrelpack" expand "$work/input.lzh" "$work/ours.bin")")
  peer+=("$(ms "$B/bench/peer_expand" "$work/input.lzh" "$work/peer.bin" "$size")")
done
cmp -s "$work/ours.bin" "$work/input.bin" || { echo "vestrelpack expand: output differs" >&2; exit 1; }
cmp -s "$work/peer.bin" "$work/input.bin" || { echo "peer_expand: output differs" >&2; exit 1; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
mo=$(median "${ours[@]}") mp=$(median "${peer[@]}")
echo "vestrelpack expand  median ${mo} ms  (${ours[*]})"
echo "peer_expand         median ${mp} ms  (${peer[*]})"
awk -v a="$mo" -v b="$mp" 'BEGIN {printf "ratio vestrelpack/peer: %.3f (below 1: faster)\n", a / b}'
