#!/usr/bin/env bash
# /P under Wine, as X sees it and without X.
#   passive_wine_test.sh EMULATOR VESTRELPACK.exe STUB.exe PROBE.exe LONG.lzp WORKDIR window|no-desktop
# window: on the screen of $DISPLAY (Xvfb) the splash window is found by its X class and
# taken as a picture with ImageMagick's import, which must show the splash: the
# window's size, no title, a white ground; the run ends with exit code 0 by itself.
# no-desktop: with no X display /P runs as /S would (the command gets no console window),
# ends with exit code 0, and its log says why no window was shown.
set -euo pipefail
emulator=$1 pack=$2 stub=$3 probe=$4 long=$5 work=$6 mode=$7
rm -rf "$work"
mkdir -p "$work"
cd "$work"

if [ "$mode" = window ]; then
  for tool in xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
  done
  [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 || { echo "skipped: no X display"; exit 77; }
  # The long payload of many small blocks, expanded twelve times: the window stays for a
  # while. No command: the dialog closes when the files are out.
  {
    printf '\r\n'
    for i in $(seq 12); do printf 'LONG=long%d.bin\r\n' "$i"; done
  } > header.txt
  "$emulator" "$pack" build --stub "$stub" --header header.txt --raw LONG="$long" -o passive-splash.exe >/dev/null
  "$emulator" passive-splash.exe /P /L:log.txt &
  pid=$!
  shot=""
  for _ in $(seq 1500); do
    # Wine names the X window's class after the program file.
    for w in $(xdotool search --onlyvisible --classname passive-splash.exe 2>/dev/null); do
      read -r width height < <(xdotool getwindowgeometry "$w" | awk '/Geometry/ {split($2, s, "x"); print s[1], s[2]}')
      if [ "${width:-0}" -gt 200 ] && import -window "$w" shot.png 2>/dev/null; then
        shot=$w title=$(xdotool getwindowname "$w" 2>/dev/null || true)
        break 2
      fi
    done
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  status=0
  wait "$pid" || status=$?
  cat log.txt 2>/dev/null || echo "(no log)"
  [ -n "$shot" ] || { echo "no splash window seen"; exit 1; }
  read -r pic_w pic_h < <(identify -format '%w %h\n' shot.png)
  [ "$pic_w $pic_h" = "$width $height" ] || { echo "picture ${pic_w}x$pic_h, window ${width}x$height"; exit 1; }
  [ -z "$title" ] || { echo "a window with a title, '$title': not the splash"; exit 1; }
  # The share of pure white pixels: the splash's ground (the pictures, text and bar are the rest).
  white=$(convert shot.png -fill black +opaque white -colorspace gray -format '%[fx:mean]' info:)
  awk -v w="$white" 'BEGIN { exit !(w > 0.5) }' || { echo "white share $white: not the splash's ground"; exit 1; }
  echo "splash picture ${pic_w}x$pic_h, white share $white"
  [ "$status" = 0 ] || { echo "exit code $status (low 8 bits), not 0"; exit 1; }
  grep -q '^Finished: exit code 0' log.txt || { echo "the log does not end the run"; exit 1; }
  ! grep -q '^No desktop' log.txt || { echo "the window was shown, yet the log says there was none"; exit 1; }
else
  cp "$probe" probe.exe
  # The probe's log outside the temporary folder, which the run removes.
  printf 'probe.exe Z:%s\\probe.log a\r\nPROBE=probe.exe\r\n' "${PWD//\//\\}" > header.txt
  "$emulator" "$pack" build --stub "$stub" --header header.txt --payload PROBE=probe.exe -o launcher.exe >/dev/null
  status=0
  DISPLAY=:12345 "$emulator" launcher.exe /P /L:log.txt || status=$?
  cat log.txt 2>/dev/null || echo "(no log)"
  [ "$status" = 0 ] || { echo "exit code $status (low 8 bits), not 0"; exit 1; }
  grep -q '^No desktop to show the progress window on' log.txt || { echo "the log does not say why"; exit 1; }
  grep -q '^Finished: exit code 0' log.txt || { echo "the log does not end the run"; exit 1; }
  tr -d '\r' < probe.log | grep -qx 'start a' || { echo "the command did not run"; exit 1; }
  tr -d '\r' < probe.log | grep -qx 'console no window' || { echo "the command had a console window: not as /S"; exit 1; }
fi
