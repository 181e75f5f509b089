#!/usr/bin/env bash
# Renders the launcher's program icon from its drawing script (ImageMagick MVG,
# resources/art/Icon.mvg) into resources/SetVestrel.ico with 32 and 16 pixel
# images. The .ico is committed, so builds need no ImageMagick; run this after
# changing the drawing.
#   scripts/make-icon.sh           regenerate the committed icon
#   scripts/make-icon.sh --check   render into a temporary directory and fail unless
#                                  the result is byte-identical to the committed file
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=resources
[ "${1:-}" = --check ] && out=$work
convert -size 48x48 xc:none -draw "$(cat resources/art/Icon.mvg)" "PNG32:$work/icon48.png"
for size in 32 16; do  # from the 48-pixel drawing
  convert "$work/icon48.png" -resize "${size}x${size}" "PNG32:$work/icon$size.png"
done
# -define png:exclude-chunk keeps time stamps out, so the icon reproduces byte for byte.
convert "$work/icon32.png" "$work/icon16.png" \
  -define png:exclude-chunk=date,time,tIME "ICO:$out/SetVestrel.ico"

if [ "${1:-}" = --check ]; then
  if ! cmp -s "$out/SetVestrel.ico" resources/SetVestrel.ico; then
    echo "resources/SetVestrel.ico differs from what resources/art/Icon.mvg renders to" >&2
    exit 1
  fi
  echo "icon reproduces byte for byte"
fi
