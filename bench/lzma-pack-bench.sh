#!/usr/bin/env bash
# LZMA packages (build --codec lzma) against xz on the same files, in the same run:
#   corpus  the bench corpus of pack-bench.sh, MB megabytes in all: executable code
#           (Wine's x86_64 DLLs), text (C headers), data compressed already
#   pe32    real 32-bit PE files: Wine's i386 DLLs, MB megabytes of them
#   pe64    real 64-bit PE files: Wine's x86_64 DLLs, MB megabytes of them
# For each: the launcher less its stub against min(tar | xz -9e, tar | xz --x86
# --lzma2=preset=9e) and against one unflushed solid raw stream of the same files
# (cat | xz --format=raw, the same dictionary); then lzma_pack_bench's variants: -j 1
# against -j 2 (time, bytes), one unsegmented stream, the x86 filter's choices (and with
# LZMA_BENCH_PRESET=1 segments with a preset dictionary; LZMA_BENCH_SIZES_ONLY=1 leaves
# the variants out).
#   bench/lzma-pack-bench.sh [MB] [SETS...]     (after scripts/build.sh native win32)
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${1:-40}
shift || true
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(corpus pe32 pe64)
B=${VESTREL_BUILD:-$PWD/build}
pack=$B/native/tools/vestrelpack
bench=$B/native/bench/lzma_pack_bench
stub=${STUB:-$B/win32/shell/SetVestrel.exe}
for f in "$pack" "$bench" "$stub"; do [ -e "$f" ] || { echo "no $f: build the native and win32 trees" >&2; exit 2; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$PWD/bench/pe-files.sh"

for set in "${sets[@]}"; do
  dir=$work/$set
  case $set in
    corpus)
      mkdir -p "$dir"
      # head closes the pipes early on purpose.
      (set +o pipefail
       find "$x64" -name '*.dll' | LC_ALL=C sort | xargs cat 2>/dev/null | head -c $((mb * 600000)) >"$work/code.pool"
       find /usr/include -name '*.h' | LC_ALL=C sort | xargs cat 2>/dev/null | head -c $((mb * 300000)) >"$work/text.pool"
       gzip -1 -c "$work/code.pool" | head -c $((mb * 100000)) >"$work/packed.pool")
      for pool in code text packed; do split -b 700000 -d -a 3 "$work/$pool.pool" "$dir/$pool."; done ;;
    pe32) take "$dir" $((mb * 1000000)) $(find "$i386" -name '*.dll' | LC_ALL=C sort) ;;
    pe64) take "$dir" $((mb * 1000000)) $(find "$x64" -name '*.dll' | LC_ALL=C sort) ;;
    *) echo "unknown set $set" >&2; exit 2 ;;
  esac
  files=$(cd "$dir" && ls | LC_ALL=C sort)
  first=$(echo "$files" | head -1)
  bytes=$(cat "$dir"/* | wc -c)
  echo "== $set: $(echo "$files" | wc -l) files, $bytes bytes"
  "$pack" build -q --codec lzma --dir "$dir" --command "$first" --stub "$stub" -o "$work/$set.exe"
  launcher=$(( $(stat -c %s "$work/$set.exe") - $(stat -c %s "$stub") ))
  xz9e=$(tar -C "$dir" -cf - $files | xz -9e -T1 -c | wc -c)
  xzx86=$(tar -C "$dir" -cf - $files | xz --x86 --lzma2=preset=9e -T1 -c | wc -c)
  peer=$((xz9e < xzx86 ? xz9e : xzx86))
  dict=$(python3 -c "
import sys
n=$bytes; s=4096
while s<n and s<64<<20:
    b=s+s//2; s=b if b>=n else s*2
print(min(s,64<<20))")
  raw=$( (cd "$dir" && cat $files) | xz --format=raw --lzma2=preset=9e,dict=$dict -T1 -c | wc -c)
  awk -v l="$launcher" -v a="$xz9e" -v b="$xzx86" -v p="$peer" -v r="$raw" 'BEGIN {
    printf "launcher less stub %d, tar|xz -9e %d, tar|xz --x86 9e %d: %.4fx the smaller peer\n", l, a, b, l / p
    printf "one unflushed solid raw stream (cat|xz --format=raw, same dictionary) %d: launcher %.4fx it\n", r, l / r }'
  [ -n "${LZMA_BENCH_SIZES_ONLY:-}" ] || (cd "$dir" && "$bench" ${LZMA_BENCH_PRESET:+--preset} $files)
done
