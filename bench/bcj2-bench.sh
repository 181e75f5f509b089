#!/usr/bin/env bash
# The two-stream x86 filter (BCJ2) against no filter, liblzma's x86 filter and 7-Zip's
# BCJ2, on real PE files, in the same run:
#   pe32  Wine's i386 PE files (the WoW64 root's), whole files, MB megabytes of them
#   pe64  Wine's x86_64 PE files, the same
# For each: bcj2_bench's sizes (LZMA2 preset 9e, main at a 64 MiB dictionary, call and
# jump lc=0 lp=2, rc stored; no filter and the x86 filter alike) and the decoder's speed
# beside the LZMA2 decoder's; then 7zz -mx9 with BCJ2 named, and plain (it takes BCJ2
# for executables itself), each as its pack streams (main, rc, call, jump) with headers
# left out; and our main stream through 7-Zip's LZMA (the same settings as its BCJ2
# chain), which tells the filter's part from the LZMA encoder's. About 3 minutes a set.
#   bench/bcj2-bench.sh [MB] [SETS...]     (after scripts/build.sh native)
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${1:-60}
shift || true
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(pe32 pe64)
B=${VESTREL_BUILD:-$PWD/build}
bench=$B/native/bench/bcj2_bench
[ -x "$bench" ] || { echo "no $bench: build the native tree" >&2; exit 2; }
command -v 7zz >/dev/null || { echo "no 7zz: apt-get install 7zip" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$PWD/bench/pe-files.sh"

# packs ARCHIVE: the sizes of its pack streams (a 7z archive with a plain header).
packs() {
  python3 - "$1" <<'EOF'
import struct, sys
d = open(sys.argv[1], 'rb').read()
offset, size = struct.unpack('<QQ', d[12:28])
h, i = d[32 + offset:32 + offset + size], 0
def number():
    global i
    first, value = h[i], 0
    i += 1
    for k in range(8):
        mask = 0x80 >> k
        if first & mask == 0:
            return value | (first & (mask - 1)) << (8 * k)
        value |= h[i] << (8 * k)
        i += 1
    return value
assert h[0:3] == b'\x01\x04\x06', 'not a plain 7z header'
i = 3
number()
n = number()
assert h[i] == 9
i += 1
sizes = [number() for _ in range(n)]
print(sum(sizes), ' '.join(map(str, sizes)))
EOF
}

bcj2_chain=(-m0=BCJ2 -m1=LZMA:d=64m:fb=273 -m2=LZMA:d=1m:lc0:lp2 -m3=LZMA:d=1m:lc0:lp2 -mb0s0:1 -mb0s1:2 -mb0s2:3)
for set in "${sets[@]}"; do
  dir=$work/$set
  case $set in
    pe32) take "$dir" $((mb * 1000000)) $(find "$i386" -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' \) | LC_ALL=C sort) ;;
    pe64) take "$dir" $((mb * 1000000)) $(find "$x64" -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' \) | LC_ALL=C sort) ;;
    *) echo "unknown set $set" >&2; exit 2 ;;
  esac
  files=$(cd "$dir" && ls | LC_ALL=C sort)
  echo "== $set: $(echo "$files" | wc -l) files, $(cat "$dir"/* | wc -c) bytes"
  mkdir -p "$work/$set.streams"
  (cd "$dir" && "$bench" --save "$work/$set.streams" $files) | tee "$work/$set.ours"
  (cd "$dir" && 7zz a -t7z -mx9 -mhc=off -mqs=off "${bcj2_chain[@]}" "$work/$set-bcj2.7z" $files >/dev/null
   7zz a -t7z -mx9 -mhc=off "$work/$set-plain.7z" $files >/dev/null)
  (cd "$work/$set.streams" && 7zz a -t7z -mhc=off -m0=LZMA:d=64m:fb=273 "$work/$set-main.7z" main >/dev/null)
  read -r b2 b2s < <(packs "$work/$set-bcj2.7z")
  read -r pl pls < <(packs "$work/$set-plain.7z")
  read -r mn _ < <(packs "$work/$set-main.7z")
  echo "7zz a -t7z -mx9 -mhc=off -mqs=off ${bcj2_chain[*]}: $b2 (main rc call jump: $b2s)"
  echo "7zz a -t7z -mx9: $pl (streams: $pls; $(7zz l -slt "$work/$set-plain.7z" | grep -m1 '^Method' | cut -d' ' -f3-))"
  read -r call jump rc < <(sed -n 's/^bcj2 .*call \([0-9]*\), jump \([0-9]*\), rc \([0-9]*\))$/\1 \2 \3/p' "$work/$set.ours")
  echo "our main stream through 7zz -m0=LZMA:d=64m:fb=273: $mn; with our call, jump and rc as above: $((mn + call + jump + rc))"
done
