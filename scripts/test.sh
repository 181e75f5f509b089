#!/usr/bin/env bash
# Builds every tree and runs every test in one CTest run (see README).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export VESTREL_BUILD=$PWD/build
. scripts/wine-env.sh
vestrel_wine_boot
vestrel_xvfb_start
vestrel_wineserver_start
trap 'vestrel_wineserver_stop; vestrel_xvfb_stop' EXIT
# A host that runs no 32-bit x86 code skips every i686 test: said before the run and
# after it, with the count, so that a green run on such a host is never mistaken for all.
i686_note=
if ! why=$("$VESTREL_WINE" --runs-i686 2>&1); then
  why=${why//$'\n'/; }
  i686_note="${why:-this host runs no 32-bit x86 code}: the i686 launcher's tests are SKIPPED here"
  echo "*** NOTE: $i686_note ***"
fi
log=$(mktemp)
status=0
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 900 2>&1 | tee "$log" || status=$?
skipped=$(grep -c '(Skipped)$' "$log" || true)
# The i686 tests: the win32 tree's and the win64 tree's runs of the shipped i686 stub.
i686=$(grep '(Skipped)$' "$log" | grep -c -E ' - (win32\.|[a-z0-9]+\.i686_launcher\.)' || true)
if [ -n "$i686_note" ]; then
  others=
  [ "$skipped" -eq "$i686" ] || others=" ($((skipped - i686)) more for other reasons: see the list above)"
  echo "*** NOTE: $i686 i686 tests SKIPPED because $i686_note; they run where scripts/compat32-probe.c passes$others ***"
elif [ "$skipped" -gt 0 ]; then
  echo "*** NOTE: $skipped tests SKIPPED, none for want of 32-bit code: see the list above ***"
fi
rm -f "$log"
exit "$status"
