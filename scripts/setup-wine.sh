#!/usr/bin/env bash
# Sets up the Wine that runs every Windows program of the builds and tests, 32-bit (the
# shipped i686 launcher) and 64-bit alike: Debian 13's 64-bit Wine 10 in a minimal
# Debian 13 root of its own, with the i386 PE DLLs of the same Wine version beside its
# x86_64 ones. Wine then starts i686 programs in its WoW64 mode (32-bit PE code over
# wow64.dll and the 64-bit Unix side), so a kernel that runs no 32-bit Linux code still
# runs them. The host's own libraries stay untouched. Run as root; idempotent (a second
# run checks and returns in about a second).
#
#   1. debootstrap --variant=minbase trixie into the root;
#   2. wine64 and libwine there, without recommends, and the X libraries that winex11
#      opens when present;
#   3. the files of lib/wine/i386-windows of libwine:i386, same version, downloaded and
#      unpacked (no i386 package is installed) into the root's x86_64 Wine folder.
# Programs run there through scripts/wine.sh. Environment: VESTREL_WOW_DIR (default
# ~/.cache/vestrel-wow64), VESTREL_WOW_MIRROR (default: the host's Debian archive).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-env.sh"
ROOT=$VESTREL_WOW_ROOT
state=$ROOT/.vestrel-setup
t0=$(date +%s)
log() { printf '[setup-wine %3ss] %s\n' "$(($(date +%s) - t0))" "$*"; }
die() { echo "setup-wine: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || die "run as root (debootstrap, chroot)"
[ "$(dpkg --print-architecture)" = amd64 ] || die "needs an amd64 host"

# The check of whether this host can run 32-bit code at all (scripts/wine.sh asks it).
probe=$VESTREL_WOW_DIR/compat32-probe
if [ ! -x "$probe" ] || [ "$here/compat32-probe.c" -nt "$probe" ]; then
  mkdir -p "$VESTREL_WOW_DIR"
  # Not position-independent: the probe's 32-bit code returns to an address below 4 GiB.
  gcc -O1 -no-pie -o "$probe" "$here/compat32-probe.c" || die "cannot build $probe"
fi

if [ -f "$state/i386" ] && [ -f "$ROOT/usr/lib/x86_64-linux-gnu/wine/i386-windows/ntdll.dll" ]; then
  exit 0
fi

# The Debian archive the host already uses (deb822 .sources or one-line .list files).
host_mirror() {
  {
    grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources /dev/null | awk '{for (i = 2; i <= NF; i++) print $i}'
    grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list /dev/null |
      awk '{u = $2; if (u ~ /^\[/) for (i = 2; i <= NF; i++) if ($i ~ /\]$/) { u = $(i + 1); break } print u}'
  } | grep -E '^https?://[^ ]+/debian/?$' | head -n 1 | sed 's:/$::' || true
}
mirror=${VESTREL_WOW_MIRROR:-$(host_mirror)}
[ -n "$mirror" ] || die "no Debian archive in the host's apt sources: set VESTREL_WOW_MIRROR"

# in_root CMD...: CMD in the root with /proc, /dev and /sys, in a private mount namespace.
in_root() {
  unshare --mount --propagation private -- /bin/bash -c '
    set -e
    root=$1; shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind /sys "$root/sys"
    exec chroot "$root" /usr/bin/env DEBIAN_FRONTEND=noninteractive "$@"' wow "$ROOT" "$@"
}

mkdir -p "$VESTREL_WOW_DIR"
if [ ! -f "$state/root" ]; then
  command -v debootstrap >/dev/null || die "debootstrap is missing (scripts/install-deps.sh installs it)"
  log "debootstrap --variant=minbase trixie into $ROOT"
  rm -rf "$ROOT" "$ROOT.partial"
  debootstrap --variant=minbase trixie "$ROOT.partial" "$mirror" >"$VESTREL_WOW_DIR/debootstrap.log" 2>&1 ||
    die "debootstrap failed: see $VESTREL_WOW_DIR/debootstrap.log"
  mv "$ROOT.partial" "$ROOT"
  mkdir -p "$state"
  touch "$state/root"
fi
# Wine asks for the host's name at start.
cp /etc/hosts "$ROOT/etc/hosts"

if [ ! -f "$state/wine" ]; then
  log "wine64 and libwine in the root"
  in_root dpkg --add-architecture i386
  in_root apt-get update -qq
  # No recommends (fonts-wine among them, as on the host); the X libraries winex11.drv
  # loads when present, for windows on Xvfb.
  in_root apt-get install -y -qq --no-install-recommends wine64 libwine \
    libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 libxfixes3 libxxf86vm1 >/dev/null
  in_root apt-get clean
  touch "$state/wine"
fi

version=$(in_root dpkg-query -W -f='${Version}' libwine)
pe32=$ROOT/usr/lib/x86_64-linux-gnu/wine/i386-windows
log "i386 PE DLLs of libwine:i386 $version into $pe32"
cache=$ROOT/var/cache/vestrel
rm -rf "$cache"
mkdir -p "$cache/unpack"
in_root /bin/sh -c "cd /var/cache/vestrel && apt-get download -q -o APT::Sandbox::User=root 'libwine:i386=$version'" >/dev/null
dpkg-deb --fsys-tarfile "$cache"/libwine_*_i386.deb |
  tar -x -C "$cache/unpack" --wildcards './usr/lib/i386-linux-gnu/wine/i386-windows/*'
n=$(find "$cache/unpack/usr/lib/i386-linux-gnu/wine/i386-windows" -type f | wc -l)
[ "$n" -gt 100 ] || die "libwine:i386 held only $n files in i386-windows"
mkdir -p "$pe32"
cp -a "$cache/unpack/usr/lib/i386-linux-gnu/wine/i386-windows/." "$pe32/"
rm -rf "$cache"
echo "$version" >"$state/i386"
log "done: Wine $version with WoW64 in $ROOT ($(du -sh "$ROOT" | cut -f1))"
"$probe" || log "this host cannot run i686 programs: the Windows tests of the i686 build will be skipped"
