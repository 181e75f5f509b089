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
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 900
