#!/usr/bin/env bash
# Runs a launcher in splash mode (no arguments) under Wine on a private Xvfb screen
# and saves a screenshot of the splash window while it is shown.
#   scripts/splash-demo.sh LAUNCHER.exe OUT.png
# Waits for the launcher to end (its setup commands included) and returns its exit
# code; fails when no splash window was seen.
set -euo pipefail
launcher=$(realpath "$1")
out=$2
cd "$(dirname "$0")/.."
: "${VESTREL_BUILD:=$PWD/build}"
export VESTREL_BUILD
. scripts/wine-env.sh
vestrel_wine_boot
# A screen of our own, so the picture holds nothing but the launcher's windows. Wine's
# session (and its desktop process) must start on that screen: wait for an earlier
# session of this prefix to end first.
vestrel_wineserver_wait
unset DISPLAY
VESTREL_DISPLAY_NUM=${VESTREL_SPLASH_DISPLAY_NUM:-93} vestrel_xvfb_start
# Let wine's own processes leave the screen before it goes.
trap 'vestrel_wineserver_wait; vestrel_xvfb_stop' EXIT

"$VESTREL_WINE" "$launcher" &
pid=$!
# Wine names the X window's class after the program file; the splash window is the
# launcher's only window with no title until a setup command starts.
class=$(basename "$launcher" | tr '[:upper:]' '[:lower:]')
shot=""
for _ in $(seq 1500); do
  for w in $(xdotool search --onlyvisible --classname "$class" 2>/dev/null); do
    read -r width height < <(xdotool getwindowgeometry "$w" | awk '/Geometry/ {split($2, s, "x"); print s[1], s[2]}')
    if [ "${width:-0}" -gt 200 ]; then
      import -window "$w" "$out" && shot=$w
      break 2
    fi
  done
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.02
done
status=0
wait "$pid" || status=$?
if [ -z "$shot" ]; then
  echo "splash-demo: no splash window seen" >&2
  exit 1
fi
echo "splash window saved to $out; the launcher ended with exit code $status"
exit "$status"
