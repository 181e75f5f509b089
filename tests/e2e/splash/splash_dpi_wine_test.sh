#!/usr/bin/env bash
# The splash of a per-monitor DPI-aware launcher with the vendor's pictures for 100%,
# 150% and 200%, at 96, 144 and 192 DPI (Wine's LogPixels, in a prefix of its own) on
# an X screen of its own: each picture control holds the picture of its scale at the
# stub's size grown by the scale, told apart by its colour bands (the 150% logo, not the
# 100% one grown); the title has no 150% picture, so at 144 DPI it is the 200% one
# made smaller. The screenshots stay in WORKDIR (splash-DPI.png).
#   splash_dpi_wine_test.sh WINE VESTRELPACK WORKDIR STUB.exe
set -euo pipefail
wine=$1 pack=$2 work=$3 stub=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/product" "$work/art"
export WINEPREFIX=$work/prefix
unset DISPLAY
exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r -t 10 display <&3 || fail "no X screen"
export DISPLAY=:$display
trap '"$wine" --wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true; rm -rf "$work/product" "$work/prefix" "$work/Setup.exe"' EXIT
cd "$work"

# Pictures of two colours in vertical bands: NAME WIDTH HEIGHT COLOUR COLOUR BAND.
bands() {
  local draw="" x
  for ((x = 0; x < $2; x += 2 * $6)); do draw+="rectangle $x,0 $((x + $6 - 1)),$3 "; done
  convert -size "$2x$3" "xc:$4" -fill "$5" -draw "$draw" -type truecolor "BMP3:art/$1"
}
bands logo100.bmp 100 86 '#FF0000' '#0000FF' 10
bands logo150.bmp 150 129 '#00C000' '#FFFF00' 15
bands logo200.bmp 200 172 '#FF00FF' '#00FFFF' 20
bands title100.bmp 286 27 '#FF8000' '#000080' 13
bands title200.bmp 572 54 '#008080' '#800000' 26
# Long enough an expansion for the splash to be seen.
head -c 40000000 /dev/urandom > product/big.bin
"$pack" build -q --stub "$stub" --dir product --command "cmd /c exit 0" --level 1 --dpi-awareness permonitorv2 \
  --splash-logo art/logo100.bmp --splash-logo-scaled 150=art/logo150.bmp --splash-logo-scaled 200=art/logo200.bmp \
  --splash-title art/title100.bmp --splash-title-scaled 200=art/title200.bmp -o Setup.exe || fail "build"
rm -f product/big.bin
"$wine" --boot

# The screen while the splash is shown, into FILE.png.
shoot() {
  "$wine" Setup.exe &
  local pid=$! w width
  for _ in $(seq 1500); do
    for w in $(xdotool search --onlyvisible --classname setup.exe 2>/dev/null); do
      width=$(xdotool getwindowgeometry "$w" | awk '/Geometry/ {split($2, s, "x"); print s[1]}')
      if [ "${width:-0}" -gt 200 ]; then
        sleep 0.03  # painted
        import -window root "$1"
        wait "$pid" || true
        return 0
      fi
    done
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  wait "$pid" || true
  return 1
}
# "WIDTH HEIGHT SHARP" of the pixels of either colour in FILE: the box around them, and
# how many pixels inside it are neither colour (a picture shown as its file has none).
measure() {
  convert "$1" -depth 8 txt:- | awk -v a="$2" -v b="$3" '
    $3 == a || $3 == b { split($1, p, "[,:]"); x = p[1] + 0; y = p[2] + 0; n++
      if (!n0++) { l = r = x; t = u = y } if (x < l) l = x; if (x > r) r = x; if (y < t) t = y; if (y > u) u = y }
    END { if (!n) { print "0 0 0"; exit } print r - l + 1, u - t + 1, (r - l + 1) * (u - t + 1) - n }'
}
# DPI, then per picture: its colours, the size it must show at, and whether every pixel must be as given.
check() {
  local dpi=$1 shot=splash-$1.png got
  shift
  "$wine" --wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  "$wine" --wineserver -k 2>/dev/null || true  # the next session reads the setting
  shoot "$shot" || { shoot "$shot" || fail "$dpi DPI: no splash window seen"; }
  while [ $# -gt 0 ]; do
    got=$(measure "$shot" "$1" "$2")
    read -r width height stray <<<"$got"
    [ "$width x $height" = "$3" ] || fail "$dpi DPI: the picture of $1 and $2 shows at $width x $height, not $3"
    [ "$4" = any ] || [ "$stray" = 0 ] || fail "$dpi DPI: $stray pixels of the $3 picture of $1 and $2 differ from its file"
    shift 4
  done
  echo "$dpi DPI: as expected ($shot)"
}
check 96 '#FF0000' '#0000FF' '100 x 86' exact '#FF8000' '#000080' '286 x 27' exact
check 144 '#00C000' '#FFFF00' '150 x 129' exact '#008080' '#800000' '429 x 41' any
check 192 '#FF00FF' '#00FFFF' '200 x 172' exact '#008080' '#800000' '572 x 54' exact
