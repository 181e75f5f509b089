#!/usr/bin/env bash
# Makes the Debian package of vestrelpack (the Linux tool, both launcher stubs, its CMake
# package, its man page, README and LICENSE) from the native tree, into build/package/.
# The stubs come from the win32 and win64 trees, so those are built first:
#   bash scripts/build.sh --tool-only && bash scripts/package.sh
#   apt-get install ./build/package/vestrelpack_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
B=${VESTREL_BUILD:-$PWD/build}
for stub in "$B/win32/shell/SetVestrel.exe" "$B/win64/shell/SetVestrel.exe"; do
  [ -f "$stub" ] || { echo "package.sh: no $stub: run scripts/build.sh --tool-only (or native win32 win64) first" >&2; exit 1; }
done
[ -f "$B/native/CPackConfig.cmake" ] || { echo "package.sh: no native tree: run scripts/build.sh native" >&2; exit 1; }
cmake --build "$B/native" --target vestrelpack vestrelpack_man
cpack --config "$B/native/CPackConfig.cmake" -B "$B/package" >/dev/null
rm -rf "$B/package/_CPack_Packages"
ls "$B"/package/*.deb
