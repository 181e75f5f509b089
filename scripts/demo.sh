#!/usr/bin/env bash
# The main job: builds everything, then demonstrates the product.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh native win64 win32

# Until the launcher demo exists: the payload decoder on a sample stream (the first
# 3000 bytes of the GPL text, compressed by zlib and framed as a payload), then the
# same stream with one bit flipped in its check value.
B=${VESTREL_BUILD:-$PWD/build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sample=fuzz/seeds/lzh_readblock/GPL-3-default
echo "== vestrelpack expand $sample"
"$B/native/tools/vestrelpack" expand "$sample" "$tmp/out"
echo "$(wc -c <"$sample") bytes expanded to $(wc -c <"$tmp/out") bytes:"
head -n 3 "$tmp/out"
if head -c 3000 /usr/share/common-licenses/GPL-3 | cmp -s - "$tmp/out"; then echo "(identical to the original)"; fi
python3 -c 'import sys; b=bytearray(open(sys.argv[1],"rb").read()); b[-4]^=1; open(sys.argv[2],"wb").write(b)' \
  "$sample" "$tmp/bad"
echo "== the same stream with one bit of its check value flipped"
status=0
"$B/native/tools/vestrelpack" expand "$tmp/bad" "$tmp/bad.out" 2>&1 || status=$?
echo "exit status $status; output written: $([ -e "$tmp/bad.out" ] && echo yes || echo no)"
