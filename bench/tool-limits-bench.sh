#!/usr/bin/env bash
# vestrelpack list and verify on launchers at the tool's limits (ToolLimitsFixtures.cpp):
# a HEADER of ENTRIES entries, one payload of MB megabytes, and two hostile resource
# directories (overlapping language directories; thousands of names sharing one long
# name). Prints the median wall time and peak resident memory (GNU time) of each run,
# with the exit status (the hostile ones must be refused).
#   bash bench/tool-limits-bench.sh [RUNS] [ENTRIES] [MB]     (after scripts/build.sh native)
#   PACKS="old/vestrelpack new/vestrelpack" bash bench/tool-limits-bench.sh ...   (tools to compare)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3} entries=${2:-80000} mb=${3:-256}
B=${VESTREL_BUILD:-$PWD/build}
read -r -a packs <<<"${PACKS:-$B/native/tools/vestrelpack}"
fixtures=$B/native/bench/tool_limits_fixtures
[ -x "$fixtures" ] || { echo "no $fixtures: run scripts/build.sh native first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$fixtures" "$work" "$entries" "$mb"

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
for run in "list entries.exe" "verify entries.exe" "verify big.exe" "list leaves.exe" "list names.exe"; do
  for pack in "${packs[@]}"; do
    times=() kbs=() code=0
    for _ in $(seq "$runs"); do
      code=0
      (cd "$work" && /usr/bin/time -f '%e %M' -o "$work/time" "$pack" $run >/dev/null 2>"$work/err") || code=$?
      read -r s kb < <(tail -n 1 "$work/time")
      times+=("$s") kbs+=("$kb")
    done
    printf '%-20s %8s s %9s KB  exit %d  %s\n' "$run" "$(median "${times[@]}")" "$(median "${kbs[@]}")" "$code" "$pack"
  done
done
