#!/usr/bin/env bash
# The fast decoder of two revisions in one process against libdeflate (decode_ab): for
# steps too small for separate runs of decode_bench. Each revision's FastInflate.cpp is
# compiled with its own codec headers, with the native tree's flags for it, and its names
# renamed (...A, ...B); the rest comes from the native tree. The two are linked in both
# orders and run once each, since where the linker puts a loop moves its speed by about
# as much as the steps measured; the last line is the mean of the two orders.
#   bench/decode-ab.sh REV_A [REV_B] [REPEAT]     (REV_B defaults to the work tree: "-")
# (after scripts/build.sh native)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
revA=$1 revB=${2:--} repeat=${3:-9}
B=${VESTREL_BUILD:-$root/build}/native
[ -f "$B/codec/libvestrel_codec.a" ] || { echo "build the native tree first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
CXX=${CXX:-c++}
flags=(-O3 -DNDEBUG -std=c++17 -falign-loops=64)
for side in A B; do
  rev=$revA
  [ $side = B ] && rev=$revB
  mkdir -p "$work/$side"
  if [ "$rev" = - ]; then
    cp -r "$root/codec" "$work/$side/"
  else
    git archive "$rev" codec | tar -x -C "$work/$side"
  fi
  names=()
  for n in TFastInflate ExpandPayload EPayloadTooLarge TFastTable; do names+=("-D$n=$n$side"); done
  "$CXX" -I"$work/$side" -I"$root" "${flags[@]}" "${names[@]}" -c "$work/$side/codec/FastInflate.cpp" -o "$work/$side.o"
done
"$CXX" -I"$root" -I"$root/testsupport" "${flags[@]}" -c "$root/bench/DecodeAB.cpp" -o "$work/ab.o"
libs=("$B/codec/libvestrel_codec.a" "$B/testsupport/libvestrel_test_support.a" "$B/testsupport/libvestrel_zlib_peer.a"
  "$B/codec/libvestrel_codec.a" "$B/rtl/libvestrel_rtl.a" -lz -ldeflate)
"$CXX" "$work/ab.o" "$work/A.o" "$work/B.o" -o "$work/ab-AB" "${libs[@]}"
"$CXX" "$work/ab.o" "$work/B.o" "$work/A.o" -o "$work/ab-BA" "${libs[@]}"
echo "A = $revA, B = $revB"
echo "== linked A then B"
"$work/ab-AB" --repeat "$repeat" --streams "$work/streams.bin" | tee "$work/AB.txt"
echo "== linked B then A"
"$work/ab-BA" --repeat "$repeat" --streams "$work/streams.bin" | tee "$work/BA.txt"
# The geometric means of the two orders' ratios, where the linker's share cancels: B/A
# over all producers; B/libdeflate over all and for the worst producer.
awk 'NF == 4 && $2 + 0 > 0 && $1 != "worst" {ab[$1] = ab[$1] ? ab[$1] * $4 : $4; bl[$1] = bl[$1] ? bl[$1] * $3 : $3}
  END {
    w = 1e30
    for (p in bl) if (p != "all" && sqrt(bl[p]) < w) { w = sqrt(bl[p]); wp = p }
    printf "B/A over all producers, both orders: %.3f\n", sqrt(ab["all"])
    printf "B/libdeflate, both orders: %.3f over all producers, %.3f worst (%s)\n", sqrt(bl["all"]), w, wp
  }' "$work/AB.txt" "$work/BA.txt"
