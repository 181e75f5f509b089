#!/usr/bin/env bash
# Installs everything the builds and tests need on a fresh Debian machine (run as root):
# the host's packages, then the Wine that runs the Windows programs (scripts/setup-wine.sh).
# Idempotent: what is already there is left as it is.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  debootstrap xvfb x11-utils xdotool imagemagick
  libwine
  zlib1g-dev libdeflate-dev liblzma-dev libisal-dev libzopfli-dev 7zip
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  g++-multilib qemu-user
  osslsigncode openssl
  python3 fonts-dejavu-core unicode-data
  dpkg-dev groff-base man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine runs in a Debian 13 root of its own (the i686 launcher needs its WoW64 mode); the
# host's libwine above only provides the x86_64 DLLs the codec tests use as a corpus.
bash "$(dirname "${BASH_SOURCE[0]}")/setup-wine.sh"
