#!/usr/bin/env bash
# The fast decoder of two revisions in one process against libdeflate (decode_ab): for
# steps too small for separate runs of decode_bench. Each revision's FastInflate.cpp is
# compiled with its own codec headers, with the native tree's flags for it, and its names
# renamed (...A, ...B); the rest comes from the native tree. The two are linked in both
# orders, each also with the decoders moved apart by a few kilobytes of padding, and run
# once each: where the linker puts a loop moves its speed by about as much as the steps
# measured (the branch predictor's tables are indexed by address), so one layout cannot
# tell a step from its placement. The last lines are the geometric means over all layouts.
#   bench/decode-ab.sh REV_A [REV_B] [REPEAT]     (REV_B defaults to the work tree: "-")
#   VESTREL_AB_PADS="0 4000" (bytes between the two decoders; one pair of runs each)
#   VESTREL_AB_PRODUCERS=isal1,isal3 (some of decode_bench's producers only; default all)
#   VESTREL_AB_FILES="a b ..." (these originals in place of the corpus)
# (after scripts/build.sh native)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
revA=$1 revB=${2:--} repeat=${3:-9}
B=${VESTREL_BUILD:-$root/build}/native
[ -f "$B/codec/libvestrel_deflate.a" ] || { echo "build the native tree first" >&2; exit 1; }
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
  # The decoder's home since the codecs have a folder each, or before.
  source=$work/$side/codec/deflate/FastInflate.cpp
  [ -f "$source" ] || source=$work/$side/codec/FastInflate.cpp
  "$CXX" -I"$work/$side" -I"$root" "${flags[@]}" "${names[@]}" -c "$source" -o "$work/$side.o"
done
codec=("$B/codec/libvestrel_deflate_compress.a" "$B/codec/libvestrel_deflate_reference.a" "$B/codec/libvestrel_deflate.a"
  "$B/codec/libvestrel_lzma.a" "$B/codec/libvestrel_codec_common.a")
libs=("${codec[@]}" "$B/testsupport/libvestrel_test_support.a" "$B/testsupport/libvestrel_zlib_peer.a" "${codec[@]}"
  "$B/rtl/libvestrel_rtl.a" -lz -ldeflate)
# The producers whose libraries are there, as in decode_bench.
producers=()
if pkg-config --exists libisal 2>/dev/null; then producers+=(-DVESTREL_HAVE_ISAL=1); libs+=(-lisal); fi
if [ -f /usr/include/zopfli/zopfli.h ]; then producers+=(-DVESTREL_HAVE_ZOPFLI=1); libs+=(-lzopfli); fi
"$CXX" -I"$root" -I"$root/testsupport" "${flags[@]}" "${producers[@]}" -c "$root/bench/DecodeAB.cpp" -o "$work/ab.o"
runs=()
for pad in ${VESTREL_AB_PADS:-0 4000}; do
  printf '\t.text\n\t.globl vestrel_ab_pad_%s\nvestrel_ab_pad_%s:\n\t.space %s, 0x90\n' "$pad" "$pad" "$pad" >"$work/pad$pad.s"
  "$CXX" -c "$work/pad$pad.s" -o "$work/pad$pad.o"
  for order in AB BA; do
    first=${order:0:1} second=${order:1:1}
    "$CXX" "$work/ab.o" "$work/$first.o" "$work/pad$pad.o" "$work/$second.o" -o "$work/ab-$order" "${libs[@]}"
    echo "== linked $first, $pad bytes, then $second"
    "$work/ab-$order" --repeat "$repeat" --streams "$work/streams.bin" --producers "${VESTREL_AB_PRODUCERS:-}" ${VESTREL_AB_FILES:-} | tee "$work/$order-$pad.txt"
    runs+=("$work/$order-$pad.txt")
  done
done
echo "A = $revA, B = $revB"
# The geometric means over the layouts, where the placement's share cancels: B/A per
# producer and over all; B/libdeflate over all and for the worst producer.
awk 'NF == 4 && $2 + 0 > 0 && $1 != "worst" {
    if (!($1 in n)) order[++producers] = $1
    n[$1]++; ab[$1] += log($4); bl[$1] += log($3)
  }
  END {
    w = 1e30
    printf "B/A per producer:"
    for (i = 1; i <= producers; i++) {
      p = order[i]
      if (p != "all") printf " %s %.3f", p, exp(ab[p] / n[p])
      if (p != "all" && exp(bl[p] / n[p]) < w) { w = exp(bl[p] / n[p]); wp = p }
    }
    printf "\nB/A over all producers, %d layouts: %.3f\n", n["all"], exp(ab["all"] / n["all"])
    printf "B/libdeflate, %d layouts: %.3f over all producers, %.3f worst (%s)\n", n["all"], exp(bl["all"] / n["all"]), w, wp
  }' "${runs[@]}"
