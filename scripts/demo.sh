#!/usr/bin/env bash
# The main job: builds everything, then demonstrates the product.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh native win32 win64

# The sample package of examples/: its installer (vinstall.exe, built above) and files,
# packed by vestrelpack into the shipped i686 launcher, run in child mode under Wine by
# a 64-bit parent program that draws the progress messages as a bar; then what was
# installed. A host that runs no 32-bit code (some hypervisors) runs the x86_64 twin.
B=${VESTREL_BUILD:-$PWD/build}
export VESTREL_BUILD=$B
. scripts/wine-env.sh
vestrel_wine_boot
vestrel_xvfb_start
stage=$(mktemp -d)
trap 'rm -rf "$stage"; vestrel_xvfb_stop' EXIT
winpath() { echo "Z:$1" | tr / '\\'; }

stub=$B/win32/shell/SetVestrel.exe
echo "== the shipped stub (i686): $(stat -c %s "$stub") bytes, stripped"
if ! why=$("$VESTREL_WINE" --runs-i686 2>&1); then
  echo "   this host cannot run it: $why"
  stub=$B/win64/shell/SetVestrel.exe
  echo "   the demo runs its x86_64 twin instead: $(stat -c %s "$stub") bytes"
fi
cp examples/sample/files/* "$B/win64/examples/vinstall.exe" "$stage/"
echo "== vestrelpack build: examples/sample/setup.manifest into SampleSetup.exe"
"$B/native/tools/vestrelpack" build --stub "$stub" \
  --manifest examples/sample/setup.manifest --dir "$stage" -o "$stage/SampleSetup.exe"
"$B/native/tools/vestrelpack" list "$stage/SampleSetup.exe" | sed 's/^/  /'
# The same package as one solid LZMA stream: what a vendor chooses with --codec lzma.
"$B/native/tools/vestrelpack" build -q --codec lzma --stub "$stub" \
  --manifest examples/sample/setup.manifest --dir "$stage" -o "$stage/SampleSetupLzma.exe"
# And as a compact package: one compressed index and one stream.
"$B/native/tools/vestrelpack" build -q --codec lzma-compact --stub "$stub" \
  --manifest examples/sample/setup.manifest --dir "$stage" -o "$stage/SampleSetupCompact.exe"
printf '== launcher sizes: %s bytes stub, %s bytes with the default codec, %s with --codec lzma, %s with --codec lzma-compact\n' \
  "$(stat -c %s "$stub")" "$(stat -c %s "$stage/SampleSetup.exe")" "$(stat -c %s "$stage/SampleSetupLzma.exe")" \
  "$(stat -c %s "$stage/SampleSetupCompact.exe")"
"$B/native/tools/vestrelpack" verify "$stage/SampleSetupLzma.exe" | tail -1 | sed 's/^/  --codec lzma: /'
"$B/native/tools/vestrelpack" verify "$stage/SampleSetupCompact.exe" | tail -1 | sed 's/^/  --codec lzma-compact: /'

target=$WINEPREFIX/drive_c/VestrelSample
rm -rf "$target"
echo "== child mode: vestrel-parent starts the launcher with its window handle and start value 0"
status=0
"$VESTREL_WINE" "$B/win64/examples/vestrel-parent.exe" "$(winpath "$stage/SampleSetup.exe")" 0 || status=$?
echo "== installed into C:\\VestrelSample"
(cd "$target" && find . -type f | sort | while read -r f; do printf '  %-24s %7d bytes\n' "${f#./}" "$(wc -c <"$f")"; done)
echo "-- install.log"
sed 's/\r$//; s/^/  /' "$target/install.log"
same=yes
for f in engine.dat engine.cfg; do cmp -s "examples/sample/files/$f" "$target/Engine/$f" || same=no; done
for f in readme.txt samples.txt; do cmp -s "examples/sample/files/$f" "$target/Extras/$f" || same=no; done
echo "installed files identical to examples/sample/files: $same"

# A silent run, as a deployment tool starts it; wine.sh --exit-code prints the whole exit
# code (a Unix exit status would show 1603 as 67 and 3010 as 194).
echo "== silent: SampleSetup.exe /S"
silent_status=0
"$VESTREL_WINE" --exit-code "$stage/SampleSetup.exe" /S 2>&1 | sed 's/^/  /' || silent_status=$?

# Splash mode: the same launcher started without arguments, as a user would start it,
# on a screen of its own; its splash window is saved as a picture.
echo "== splash mode: SampleSetup.exe without arguments"
splash_status=0
bash scripts/splash-demo.sh "$stage/SampleSetup.exe" "$B/demo-splash.png" | sed 's/^/  /' || splash_status=$?
[ "$status" = 0 ] && [ "$same" = yes ] && [ "$silent_status" = 0 ] && [ "$splash_status" = 0 ]
