#!/usr/bin/env bash
# Whole-process `vestrelpack build` on one thread against two (-j 1 and -j 2, taking
# turns), on
#   (a) a package of many files: 200 files of 10 KB to 1.5 MB, about 150 MB in all, in
#       turn executable code (slices of Wine's x86_64 DLLs), text (C headers) and data
#       compressed already (gzip of DLL slices), cut at fixed offsets: the same files on
#       every run;
#   (b) one large file: MB megabytes of Wine's DLLs, which build cuts into chunks.
# Prints for each the median wall time of -j 1 and -j 2 and their ratio (the speed-up),
# the median peak resident memory (GNU time), the launcher's size, and that -j 1 and
# -j 2 wrote the same bytes; for (b) also the payload's size against the file
# compressed whole (`vestrelpack compress`): the cost of the cuts.
#   bench/pack-bench.sh [RUNS] [LEVEL] [MB]     (after scripts/build.sh native)
# STUB=launcher.exe names the stub (default: the win32 tree's launcher).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5} level=${2:-6} mb=${3:-120}
B=${VESTREL_BUILD:-$PWD/build}
pack=$B/native/tools/vestrelpack
stub=${STUB:-$B/win32/shell/SetVestrel.exe}
[ -x "$pack" ] || { echo "no $pack: run scripts/build.sh native first" >&2; exit 2; }
[ -f "$stub" ] || { echo "no stub $stub: build the win32 tree or set STUB" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Pools of each kind, from which the files are cut.
dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
find "$dlls" -name '*.dll' | LC_ALL=C sort | xargs cat 2>/dev/null | head -c 120000000 >"$work/code.pool" || true
find /usr/include -name '*.h' | LC_ALL=C sort | xargs cat 2>/dev/null | head -c 60000000 >"$work/text.pool" || true
gzip -1 -c "$work/code.pool" >"$work/packed.pool"
mkdir -p "$work/many"
printf 'setup.exe\n' >"$work/many.manifest"
total=0
for i in $(seq 0 199); do
  kb=$((i * 7919 % 1490 + 10))
  case $((i % 3)) in 0) pool=code ;; 1) pool=text ;; 2) pool=packed ;; esac
  room=$(($(stat -c %s "$work/$pool.pool") / 1000 - kb))
  dd if="$work/$pool.pool" of="$work/many/f$i.bin" bs=1000 skip=$((i * 104729 % room)) count=$kb status=none
  printf 'F%d=f%d.bin\n' "$i" "$i" >>"$work/many.manifest"
  total=$((total + kb * 1000))
done
cp "$work/many/f0.bin" "$work/many/setup.exe"
printf 'SETUP=setup.exe\n' >>"$work/many.manifest"
mkdir -p "$work/one"
head -c $((mb * 1000000)) "$work/code.pool" >"$work/one/big.bin"
printf 'big.bin\nBIG=big.bin\n' >"$work/one.manifest"

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
# bench NAME: RUNS turns of -j 1 and -j 2 on $work/NAME.manifest.
bench() {
  local name=$1 t1=() t2=() m1=() m2=()
  for _ in $(seq "$runs"); do
    for j in 1 2; do
      /usr/bin/time -f '%e %M' -o "$work/time" "$pack" build -q -j $j --level "$level" --stub "$stub" \
        --manifest "$work/$name.manifest" --dir "$work/$name" -o "$work/$name-j$j.exe"
      read -r s kb <"$work/time"
      if [ $j = 1 ]; then t1+=("$s") m1+=("$kb"); else t2+=("$s") m2+=("$kb"); fi
    done
  done
  cmp -s "$work/$name-j1.exe" "$work/$name-j2.exe" || { echo "$name: -j 1 and -j 2 differ" >&2; exit 1; }
  local a b
  a=$(median "${t1[@]}") b=$(median "${t2[@]}")
  echo "-j 1  median ${a} s  (${t1[*]})  peak $(($(median "${m1[@]}") / 1024)) MiB"
  echo "-j 2  median ${b} s  (${t2[*]})  peak $(($(median "${m2[@]}") / 1024)) MiB"
  awk -v a="$a" -v b="$b" 'BEGIN {printf "speed-up -j1/-j2: %.2f\n", a / b}'
  echo "launcher: $(stat -c %s "$work/$name-j1.exe") bytes, the same with -j 1 and -j 2"
}

echo "(a) $(nproc) processors, level $level; 200 files, $((total / 1000000)) MB"
bench many
echo "(b) one file of $mb MB, level $level"
bench one
"$pack" compress --level "$level" "$work/one/big.bin" "$work/whole.lzh"
whole=$(stat -c %s "$work/whole.lzh")
split=$("$pack" list "$work/one-j1.exe" | awk '$1 == "BIG" && $3 == "bytes" {print $2}')
awk -v s="$split" -v w="$whole" \
  'BEGIN {printf "payload in chunks %d bytes, compressed whole %d bytes: ratio %.5f\n", s, w, s / w}'
