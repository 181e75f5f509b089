#!/usr/bin/env bash
# The launcher with many manifest entries, under Wine: whole runs, start to end.
#
#   bash bench/entries-bench.sh [RUNS] [COUNT...]     (default 3 runs; 2500 5000 10000 entries)
#   STUBS="old.exe new.exe" bash bench/entries-bench.sh ...   (stubs to compare; default the win64 tree's)
#   ENTRIES_FROM=DIR bash bench/entries-bench.sh 5 300   (entries: the first COUNT files of DIR, by name,
#                                                         packed at level 6, in place of one-line files)
# Needs the native tree (vestrelpack) and the win64 tree (the stub, probe.exe and
# entries-bench.exe). Each launcher carries COUNT one-line files and probe.exe as its
# one setup command; it runs in child mode with window 0 (no messages), so a run is the
# manifest, the expansion of every file, the command and the clean-up. The stubs take
# turns, run by run, so that a shared machine's load falls on each alike; each gets the
# median of its wall-clock times and of the CPU time of its process (user + system; the
# Wine server's share is not in it). Then one process times the name lookups alone,
# under the user's locale: every entry's file name looked up as the launcher does, by a
# scan from the first entry and through the index.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-3}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(2500 5000 10000)
B=${VESTREL_BUILD:-$root/build}
export VESTREL_BUILD=$B
read -r -a stubs <<<"${STUBS:-$B/win64/shell/SetVestrel.exe}"
pack=$B/native/tools/vestrelpack
probe=$B/win64/tests/e2e/probe.exe
lookups=$B/win64/bench/entries-bench.exe
for f in "$pack" "$probe" "${stubs[@]}"; do
  [ -f "$f" ] || { echo "no $f: run scripts/build.sh native win64 first" >&2; exit 2; }
done
work=$B/entries-bench
. scripts/wine-env.sh
vestrel_wine_boot
vestrel_wineserver_start
trap vestrel_wineserver_stop EXIT
# The prefix's own temporary folder (Wine takes TMP from its registry, not from here).
temp=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Temp
left() { find "$temp" -maxdepth 1 -name 'QX_*' 2>/dev/null | wc -l; }
before=$(left)
median() { sort -n | awk '{v[NR]=$1} END {printf "%.2f", v[int((NR+1)/2)]}'; }

from=${ENTRIES_FROM:-}
level=1
[ -z "$from" ] || level=6
for n in "${counts[@]}"; do
  dir=$work/$n
  [ -z "$from" ] || dir=$work/$n-$(echo "$from" | tr / _)
  if [ ! -f "$dir/setup.manifest" ]; then
    mkdir -p "$dir/files"
    cp "$probe" "$dir/files/probe.exe"
    {
      printf 'probe.exe\nPROBE=probe.exe\n'
      if [ -n "$from" ]; then
        i=0
        while IFS= read -r f && [ "$i" -lt "$n" ]; do
          i=$((i + 1))
          cp "$f" "$dir/files/f$i.bin"
          printf 'F%s=f%s.bin\n' "$i" "$i"
        done < <(find "$from" -maxdepth 1 -type f | LC_ALL=C sort)
      else
        for i in $(seq -f %05g 1 "$n"); do
          echo "entry $i" >"$dir/files/e$i.txt"
          printf 'E%s=e%s.txt\n' "$i" "$i"
        done
      fi
    } >"$dir/setup.manifest.new"
    mv "$dir/setup.manifest.new" "$dir/setup.manifest"
  fi
  for s in "${!stubs[@]}"; do
    "$pack" build --stub "${stubs[$s]}" --manifest "$dir/setup.manifest" --dir "$dir/files" --level "$level" \
      -o "$dir/Setup$s.exe" >/dev/null
    : >"$dir/times$s"
  done
  for _ in $(seq "$runs"); do
    for s in "${!stubs[@]}"; do
      code=0
      /usr/bin/time -o "$dir/run" -f '%e %U %S' "$VESTREL_WINE" "$dir/Setup$s.exe" 0 0 || code=$?
      [ "$code" = 0 ] || echo "  exit code $code" >&2
      cat "$dir/run" >>"$dir/times$s"
    done
  done
  for s in "${!stubs[@]}"; do
    printf '%6d entries: %7s s wall, %7s s CPU (medians of %d)  %s\n' "$n" \
      "$(awk '{print $1}' "$dir/times$s" | median)" "$(awk '{print $2 + $3}' "$dir/times$s" | median)" \
      "$runs" "${stubs[$s]}"
  done
done
[ "$(left)" = "$before" ] || echo "  temporary directories left behind in $temp" >&2
if [ -f "$lookups" ]; then
  echo "== the lookups alone, in one process"
  "$VESTREL_WINE" "$lookups" "${counts[@]}"
fi
