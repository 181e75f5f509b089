# Sourced by the scripts: where the project's Wine lives (scripts/setup-wine.sh), the
# private prefix of a build, and helpers for a whole run. Every Windows program, i686
# or x86_64, runs through scripts/wine.sh ($VESTREL_WINE).
VESTREL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
: "${VESTREL_BUILD:=$VESTREL_ROOT/build}"
: "${VESTREL_WOW_DIR:=${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/vestrel-wow64}"
VESTREL_WOW_ROOT=$VESTREL_WOW_DIR/root
VESTREL_WINE=$VESTREL_ROOT/scripts/wine.sh
export VESTREL_ROOT VESTREL_BUILD VESTREL_WOW_DIR VESTREL_WOW_ROOT VESTREL_WINE
export WINEPREFIX="${WINEPREFIX:-$VESTREL_BUILD/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# vestrel_wine_boot: make the prefix once, so the first test does not pay for it.
vestrel_wine_boot() { "$VESTREL_WINE" --boot; }

# vestrel_wineserver_start/stop: one wine server for the whole run. Without it every
# Windows test program pays for a new server and its services (seconds each).
# The prefix's services are started here, detached from our output: started by the first
# test instead, they would hold its output pipe open for as long as the server lives.
vestrel_wineserver_start() {
  "$VESTREL_WINE" --wineserver -p 2>/dev/null || true
  "$VESTREL_WINE" --wine wineboot </dev/null >/dev/null 2>&1 || true
  "$VESTREL_WINE" --wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
vestrel_wineserver_stop() { "$VESTREL_WINE" --wineserver -k 2>/dev/null || true; }
# vestrel_wineserver_wait [SECONDS]: until the prefix's session has ended.
vestrel_wineserver_wait() { timeout "${1:-20}" "$VESTREL_WINE" --wineserver -w 2>/dev/null || true; }

# vestrel_xvfb_start: a private X screen for everything with a window.
vestrel_xvfb_start() {
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    local n=${VESTREL_DISPLAY_NUM:-97}
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    VESTREL_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  fi
}
vestrel_xvfb_stop() {
  [ -n "${VESTREL_XVFB_PID:-}" ] && kill "$VESTREL_XVFB_PID" 2>/dev/null || true
}
