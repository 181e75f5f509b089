#!/usr/bin/env bash
# Renders the splash dialog's two pictures from their drawing scripts (ImageMagick
# MVG, resources/art/*.mvg) into the 8-bit run-length encoded bitmaps the launcher
# carries (resources/Logo.bmp, resources/Title.bmp). The .bmp files are committed, so
# builds need no ImageMagick; run this after changing a drawing.
#   scripts/make-bitmaps.sh           regenerate the committed bitmaps
#   scripts/make-bitmaps.sh --check   regenerate into a temporary directory and fail
#                                     unless the result is byte-identical to the committed files
# Needs ImageMagick 6, python3 and the DejaVu fonts (fonts-dejavu-core).
set -euo pipefail
cd "$(dirname "$0")/.."

out=resources
if [ "${1:-}" = --check ]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi

# name width height: the pixel sizes the dialog's layout was made for.
render() {
  local name=$1 size=$2
  # The drawing goes in as text: the default policy forbids -draw @file. No dithering
  # and at most 64 colours keep the runs long and the result reproducible; more than
  # 16 colours keep ImageMagick at 8 bits per pixel. ImageMagick's own RLE8 runs pass
  # the row's end when the width is not a multiple of 4, so rle8.py encodes instead.
  convert -size "$size" xc:white -draw "$(cat "resources/art/$name.mvg")" \
    +dither -colors 64 -type Palette -compress None "BMP3:$out/$name.bmp"
  python3 scripts/rle8.py "$out/$name.bmp"
  # Header check: width, height, 8 bits per pixel, compression 1 (BI_RLE8).
  local want="${size%x*} ${size#*x} 8 1"
  local got
  got=$(od -An -j18 -N8 -t d4 "$out/$name.bmp" | tr -s ' ' | sed 's/^ //')" $(od -An -j28 -N2 -t u2 "$out/$name.bmp" | tr -d ' ') $(od -An -j30 -N4 -t u4 "$out/$name.bmp" | tr -d ' ')"
  if [ "$got" != "$want" ]; then
    echo "$name.bmp: header says '$got', expected '$want' (width height bpp compression)" >&2
    exit 1
  fi
}

render Logo 100x86
render Title 286x27

if [ "${1:-}" = --check ]; then
  for name in Logo Title; do
    if ! cmp -s "$out/$name.bmp" "resources/$name.bmp"; then
      echo "resources/$name.bmp differs from what resources/art/$name.mvg renders to" >&2
      exit 1
    fi
  done
  echo "bitmaps reproduce byte for byte"
fi
