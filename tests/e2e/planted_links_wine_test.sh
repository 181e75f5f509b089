#!/usr/bin/env bash
# Unix links planted where the launcher writes, made with ln -s on the Wine drive (Wine
# shows them as plain files and folders, without a reparse-point bit): below the /X
# folder at a file's or a folder's name at each depth of a tree, and at the /L log's
# name, each naming someone else's file or folder, or nothing. Every run must fail with
# a message naming the link, leave the outside file's bytes and the outside folder's
# listing as they were (nothing written, made or deleted there), and leave the link.
# A link at the /X folder itself is the caller's choice of path and is followed. A link
# that a setup command leaves in the temporary folder never takes what it names with it
# when the folder is cleaned up.
#   planted_links_wine_test.sh WINE VESTRELPACK WORKDIR STUB.exe...
set -euo pipefail
wine=$1 pack=$2 work=$3
shift 3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/product/sub/deeper"
cd "$work"
printf top > product/top.txt
printf f > product/sub/f.txt
printf g > product/sub/deeper/g.txt
# A host path as Windows names it: Z: is the host's root under Wine.
win() { local p=$1; printf '%s' "Z:${p//\//\\}"; }
reset_outside() {
  rm -rf outside
  mkdir -p outside/folder
  printf 'not yours' > outside/victim.txt
  printf kept > outside/folder/kept.txt
}
outside_untouched() {
  [ "$(cd outside && find . | sort | tr '\n' ' ')" = ". ./folder ./folder/kept.txt ./victim.txt " ] &&
    [ "$(cat outside/victim.txt)" = 'not yours' ] && [ "$(cat outside/folder/kept.txt)" = kept ]
}
# Where the link stands (below the /X folder, or "log": the /L log's name), what it names.
cases=("top.txt file" "top.txt nothing" "top.txt folder"
       "sub folder" "sub nothing" "sub file"
       "sub/f.txt file" "sub/f.txt nothing"
       "sub/deeper folder" "sub/deeper nothing" "sub/deeper file"
       "sub/deeper/g.txt file" "sub/deeper/g.txt nothing"
       "log file" "log nothing" "log folder")
for stub in "$@"; do
  arch=$(basename "$(dirname "$(dirname "$stub")")")
  "$pack" build -q --stub "$stub" --dir product --command top.txt -o Setup.exe || fail "$arch: build"
  n=0
  for c in "${cases[@]}"; do
    read -r at to <<<"$c"
    n=$((n + 1))
    reset_outside
    case $to in
      file) target=$work/outside/victim.txt ;;
      folder) target=$work/outside/folder ;;
      *) target=$work/outside/nothing ;;
    esac
    x=$work/x$n
    rm -rf "$x" "$x.log"
    mkdir -p "$x"
    if [ "$at" = log ]; then
      link=$x.log
      args=(/S "/X:$(win "$x")" "/L:$(win "$link")")
      want="Cannot create log file $(win "$link"): it is a link"
    else
      link=$x/$at
      mkdir -p "$(dirname "$link")"  # the folders above it plain, as an earlier extraction left them
      args=(/S "/X:$(win "$x")")
      want="$(win "$link") is a link: nothing is written through it"
    fi
    ln -s "$target" "$link"
    rc=0
    "$wine" ./Setup.exe "${args[@]}" </dev/null 2>err.txt || rc=$?
    [ "$rc" != 77 ] || exit 77
    [ "$rc" = 67 ] || fail "$arch: $c: exit code $rc (1603 is 67 in 8 bits): $(cat err.txt)"
    grep -qF "$want" err.txt || fail "$arch: $c: the message: $(cat err.txt)"
    outside_untouched || fail "$arch: $c: the outside changed: $(cd outside && find . -exec ls -ld {} +)"
    [ -L "$link" ] && [ "$(readlink "$link")" = "$target" ] || fail "$arch: $c: the link itself is gone"
  done
  reset_outside
  rm -f chosen
  ln -s "$work/outside/folder" chosen
  "$wine" ./Setup.exe /S "/X:$(win "$work/chosen")" </dev/null 2>err.txt || fail "$arch: /X through a link: $(cat err.txt)"
  [ "$(cat outside/folder/sub/deeper/g.txt)" = g ] && [ "$(cat outside/folder/top.txt)" = top ] ||
    fail "$arch: /X through a link: not extracted where it leads"
  # An LZMA package's files, handed out piece by piece from one solid stream, meet the
  # same checks.
  rm -rf lzma xl
  mkdir -p lzma/b xl/b
  printf same > lzma/a.txt
  printf b > lzma/b/f.txt
  "$pack" build -q --codec lzma --stub "$stub" --dir lzma --command a.txt -o Lzma.exe || fail "$arch: LZMA build"
  reset_outside
  ln -s "$work/outside/victim.txt" xl/b/f.txt
  rc=0
  "$wine" ./Lzma.exe /S "/X:$(win "$work/xl")" </dev/null 2>err.txt || rc=$?
  [ "$rc" = 67 ] && grep -qF "$(win "$work/xl/b/f.txt") is a link: nothing is written through it" err.txt ||
    fail "$arch: LZMA: exit code $rc: $(cat err.txt)"
  outside_untouched || fail "$arch: LZMA: the outside changed"
  rm xl/b/f.txt
  "$wine" ./Lzma.exe /S "/X:$(win "$work/xl")" </dev/null 2>err.txt || fail "$arch: LZMA: $(cat err.txt)"
  [ "$(cat xl/b/f.txt)" = b ] || fail "$arch: LZMA: b/f.txt"
  # Clean-up after the commands: a link a setup command left in the temporary folder (a
  # Unix link, planted here while the command waits for it) goes, or stays, as a link;
  # what it names is never deleted with it.
  rm -rf cleanup
  mkdir -p cleanup
  printf 'done' > cleanup/keep.txt
  printf ':wait\r\nif not exist planted.txt goto wait\r\n' > cleanup/wait.bat
  "$pack" build -q --stub "$stub" --dir cleanup --command wait.bat -o Cleanup.exe || fail "$arch: clean-up build"
  reset_outside
  temp=$("$wine" cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')
  temp=$("$wine" winepath -u "$temp" 2>/dev/null)
  [ -d "$temp" ] || fail "$arch: no temporary folder: $temp"
  rm -rf "$temp"/QX_*.tmp
  "$wine" ./Cleanup.exe /S </dev/null 2>err.txt &
  run=$!
  qx=
  for _ in $(seq 200); do
    qx=$(find "$temp" -maxdepth 1 -name 'QX_*.tmp' | head -1)
    [ -n "$qx" ] && [ -f "$qx/wait.bat" ] && break
    sleep 0.05
  done
  [ -n "$qx" ] || { kill $run; fail "$arch: clean-up: no temporary folder appeared"; }
  ln -s "$work/outside/victim.txt" "$qx/left.txt"
  : > "$qx/planted.txt"
  rc=0
  wait $run || rc=$?
  [ "$rc" = 0 ] || fail "$arch: clean-up: exit code $rc: $(cat err.txt)"
  outside_untouched || fail "$arch: clean-up took what a link in the temporary folder names"
  rm -rf "$temp"/QX_*.tmp
  echo "$arch: OK"
done
