# Sourced by the scripts: a private wine prefix and the wine64 loader, which
# Debian's package keeps off the PATH.
: "${VESTREL_BUILD:=$PWD/build}"
export WINEPREFIX="${WINEPREFIX:-$VESTREL_BUILD/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ -x /usr/lib/wine/wine64 ]; then WINE64=/usr/lib/wine/wine64; else WINE64=$(command -v wine64 || command -v wine); fi
export WINE64

# vestrel_wine_boot: make the prefix once, so the first test does not pay for it.
vestrel_wine_boot() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$WINE64" wineboot -i >/dev/null 2>&1 || true
    "${WINE64%64}server" -w 2>/dev/null || wineserver -w 2>/dev/null || true
  fi
  # Xvfb runs no window manager: with wine's default managed windows, every hide waits
  # two seconds for a window manager's answer that never comes (a splash window stays
  # visible long after the launcher hid it). Unmanaged windows hide at once.
  if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
    "${WINE64%64}server" -w 2>/dev/null || wineserver -w 2>/dev/null || true
  fi
}

# vestrel_wineserver_start/stop: one wine server for the whole run. Without it every
# Windows test program pays for a new server and its services (seconds each).
# The prefix's services are started here, detached from our output: started by the first
# test instead, they would hold its output pipe open for as long as the server lives.
vestrel_wineserver_start() {
  "${WINE64%64}server" -p 2>/dev/null || true
  "$WINE64" wineboot </dev/null >/dev/null 2>&1 || true
  "$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || true
}
vestrel_wineserver_stop() { "${WINE64%64}server" -k 2>/dev/null || true; }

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
