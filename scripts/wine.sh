#!/usr/bin/env bash
# Runs a Windows program, i686 or x86_64, under the Wine that scripts/setup-wine.sh
# put into its Debian 13 root, and passes its exit code through (the low 8 bits, as
# wine64 does). The build trees use it as their test emulator.
#   wine.sh PROGRAM.exe ARGS...     PROGRAM may be a host path or a Windows path
#   wine.sh --exit-code PROGRAM.exe ARGS...
#                                   the same, and a last line "PROGRAM.exe: exit code N"
#                                   with the whole code (1603, not 67); by default too
#                                   when standard error is a terminal
#   wine.sh --wine ARGS...          wine itself:  --wine reg add 'HKCU\...' /v X /d Y /f
#   wine.sh --wineserver ARGS...    its server:   -p (persist), -w (wait), -k (kill)
#   wine.sh --boot                  makes WINEPREFIX if it is missing
#   wine.sh --runs-i686             exit 0 when this host can run i686 programs
# An i686 program on a host whose kernel or hypervisor runs no 32-bit code at all ends
# with exit code 77 and the reason, which the test trees take as "skipped".
#
# Each call runs chrooted in a private mount namespace, so nothing stays mounted on the
# host. The root sees the host's /tmp (X sockets, scratch files) and the top-level
# folders holding the sources, the build and the prefix, at their own paths: Z:\ is the
# host's /. The server opens files itself in the namespace of the call that started it,
# so every call of one server session must see the same folders: the list depends only
# on those three paths.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-env.sh"
ROOT=$VESTREL_WOW_ROOT
if [ ! -x "$ROOT/usr/lib/wine/wine64" ] || [ ! -f "$ROOT/usr/lib/x86_64-linux-gnu/wine/i386-windows/ntdll.dll" ]; then
  echo "wine.sh: no Wine in $ROOT: run scripts/setup-wine.sh (scripts/install-deps.sh does)" >&2
  exit 125
fi
[ "$(id -u)" = 0 ] || { echo "wine.sh: needs root (mount namespace and chroot)" >&2; exit 125; }

# A top-level folder is shown whole, unless it is one the root has of its own. (Plain
# bash, no helper processes: this runs for every program a test starts.)
binds=()
add_bind() {
  local p=$1 top b
  [[ $p == /* ]] || p=$PWD/$p
  top=${p#/}
  top=/${top%%/*}
  case $top in
    /) return ;;
    /bin | /boot | /dev | /etc | /lib | /lib32 | /lib64 | /libx32 | /proc | /run | /sbin | /sys | /usr | /var) ;;
    *) p=$top ;;
  esac
  for b in "${binds[@]}"; do [ "$b" != "$p" ] || return 0; done
  binds+=("$p")
}
add_bind /tmp
add_bind "$VESTREL_ROOT"
add_bind "$VESTREL_BUILD"
add_bind "$WINEPREFIX"
visible() {
  local b
  for b in "${binds[@]}"; do [[ $1 == "$b" || $1 == "$b"/* ]] && return 0; done
  return 1
}

# in_root CWD CMD...: CMD in the root (this process becomes it).
in_root() {
  local cwd=$1
  shift
  exec unshare --mount --propagation private -- /bin/bash -c '
    set -e
    root=$1 cwd=$2 nb=$3
    shift 3
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind /sys "$root/sys"
    for ((i = 0; i < nb; i++)); do
      mkdir -p "$root$1"
      mount --rbind "$1" "$root$1"
      shift
    done
    exec chroot "$root" /usr/bin/env --chdir="$cwd" "$@"' wine.sh "$ROOT" "$cwd" "${#binds[@]}" "${binds[@]}" "$@"
}

cwd=$(pwd -P 2>/dev/null || echo /)
visible "$cwd" || cwd=/

# Whether this host can run 32-bit x86 code at all (scripts/compat32-probe.c): some
# kernels and hypervisors cannot, and Wine's WoW64 mode then crashes in every i686 program.
host_runs_i686() {
  local probe=$VESTREL_WOW_DIR/compat32-probe
  [ -x "$probe" ] || { echo "no $probe: run scripts/setup-wine.sh" >&2; return 1; }
  "$probe"
}
# PE32 (i686) or PE32+: the machine field of the PE header.
is_i686_program() {
  local offset
  offset=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$offset" ] && [ "$(od -An -tx2 -j$((offset + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')" = 014c ]
}

# The prefix, made once under a lock: unmanaged X windows (Xvfb runs no window manager,
# and managed ones wait seconds for its answer to every hide) and no Wayland attempt.
# Its 32-bit half (syswow64) is made only where the host runs 32-bit code.
boot_prefix() {
  local needed=$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll
  [ -f "$needed" ] && return 0
  host_runs_i686 2>/dev/null || needed=$WINEPREFIX/drive_c/windows/system32/kernel32.dll
  [ -f "$WINEPREFIX/system.reg" ] && [ -f "$needed" ] && return 0
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ] || [ ! -f "$needed" ]; then
      ("$here/wine.sh" --root /bin/bash -c '
        w=/usr/lib/wine/wine64
        $w wineboot -i
        $w reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f
        $w reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d x11 /f
        timeout 120 /usr/lib/wine/wineserver -w') </dev/null >/dev/null 2>&1 || true
    fi
  ) 9>"$WINEPREFIX.lock"
  if [ ! -f "$needed" ]; then
    echo "wine.sh: could not make the prefix $WINEPREFIX" >&2
    exit 125
  fi
}

show_code=no
[ -t 2 ] && show_code=yes
if [ "${1:-}" = --exit-code ]; then
  show_code=yes
  shift
fi

case "${1:-}" in
  "") sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  --root) shift; in_root "$cwd" "$@" ;;
  --wineserver) shift; in_root "$cwd" /usr/lib/wine/wineserver "$@" ;;
  --wine) shift; boot_prefix; in_root "$cwd" /usr/lib/wine/wine64 "$@" ;;
  --boot) boot_prefix; exit 0 ;;
  --runs-i686) host_runs_i686; exit ;;
esac

exe=$1
shift
if [ -f "$exe" ]; then
  [[ $exe == /* ]] || exe=$PWD/$exe
  visible "$exe" || { echo "wine.sh: $exe is outside the folders Wine sees: ${binds[*]}" >&2; exit 125; }
fi
# An i686 program (or a test that drives one, VESTREL_NEEDS_I686=1) on a host that runs
# no 32-bit code: skipped (CTest's SKIP_RETURN_CODE), with the reason.
if ! why=$(host_runs_i686 2>&1) && { [ "${VESTREL_NEEDS_I686:-0}" = 1 ] || { [ -f "$exe" ] && is_i686_program "$exe"; }; }; then
  echo "wine.sh: skipped: $why" >&2
  exit 77
fi
# The whole exit code: a Unix exit status keeps its low 8 bits, so a Windows parent
# (tools/wine/ExitCode.cpp, built by the win64 and win32 trees) starts the program and prints it.
if [ "$show_code" = yes ]; then
  reporter=
  for r in "$VESTREL_BUILD/win64/tools/exitcode.exe" "$VESTREL_BUILD/win32/tools/exitcode.exe"; do
    if [ -f "$r" ] && visible "$r" && { ! is_i686_program "$r" || host_runs_i686 >/dev/null 2>&1; }; then
      reporter=$r
      break
    fi
  done
  if [ -n "$reporter" ]; then
    [ -f "$exe" ] && exe="Z:${exe//\//\\}"
    set -- "$exe" "$@"
    exe=$reporter
  else
    echo "wine.sh: no exitcode.exe in $VESTREL_BUILD/win64/tools or win32/tools, so only the exit status tells the code, in its low 8 bits" >&2
  fi
fi
boot_prefix
in_root "$cwd" /usr/lib/wine/wine64 "$exe" "$@"
