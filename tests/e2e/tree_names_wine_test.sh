#!/usr/bin/env bash
# A product tree with names in three scripts and an empty folder, packed by the Linux
# vestrelpack (UTF-8 names, resource names of those letters), unpacked by the real
# launchers under Wine: /S /X recreates it byte for byte, and a silent run starts its
# command from the tree's root with the tree in place.
#   tree_names_wine_test.sh WINE VESTRELPACK PROBE.exe WORKDIR STUB.exe...
set -euo pipefail
wine=$1 pack=$2 probe=$3 work=$4
shift 4
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/product/bin" "$work/product/日本語" "$work/product/Übersicht" "$work/product/emoji" \
         "$work/product/data/empty"
cd "$work"
cp "$probe" product/bin/probe.exe
printf 'こんにちは' > 'product/日本語/テスト.txt'
printf 'Grüße' > 'product/Übersicht/Ärger über Straße.txt'
printf 'smile' > 'product/emoji/😀.txt'
# The folder as Windows paths: Z: is the host's root under Wine.
winwork="Z:${work//\//\\}"
for stub in "$@"; do
  arch=$(basename "$(dirname "$(dirname "$stub")")")
  rm -rf out probe.log
  "$pack" build -q --stub "$stub" --dir product --command "bin\\probe.exe $winwork\\probe.log run tree" -o Setup.exe ||
    fail "$arch: build"
  "$pack" list Setup.exe | grep -qF '  日本語_テスト.TXT' || fail "$arch: resource names: $("$pack" list Setup.exe)"
  rc=0
  "$wine" ./Setup.exe /S "/X:$winwork\\out" </dev/null || rc=$?
  [ "$rc" != 77 ] || exit 77
  [ "$rc" = 0 ] || fail "$arch: /S /X ended with $rc"
  diff -r product out || fail "$arch: the extracted tree differs"
  "$wine" ./Setup.exe /S </dev/null || fail "$arch: /S ended with $?"
  tree=$(sed -n 's/^tree //p' probe.log)
  [ "$tree" = 'bin\|bin\probe.exe|data\|data\empty\|emoji\|emoji\😀.txt|Übersicht\|Übersicht\Ärger über Straße.txt|日本語\|日本語\テスト.txt' ] ||
    fail "$arch: the tree the command saw: $tree"
  echo "$arch: OK"
done
