#!/usr/bin/env bash
# LICENSE holds the copyright line; the README, the launcher's splash dialog, the manual
# page and vestrelpack --version say the same year and holder.
#   copyright_test.sh SOURCE_DIR VESTRELPACK.1 VESTRELPACK
set -euo pipefail
src=$1 page=$2 pack=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
line=$(grep -m1 '^Copyright (c) ' "$src/LICENSE") || fail "LICENSE has no copyright line"
holder=${line#Copyright (c) }  # year and holder
grep -q '^MIT License' "$src/LICENSE" || fail "LICENSE is not the MIT License"
for f in "$src/README.md" "$src/resources/Splash.rc" "$page"; do
  grep -qiF "Copyright (c) $holder" "$f" || fail "$f does not say: Copyright (c) $holder"
done
"$pack" --version | grep -qxF "$line" || fail "vestrelpack --version does not say: $line"
echo "OK"
