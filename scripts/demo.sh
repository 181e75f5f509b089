#!/usr/bin/env bash
# The main job: builds everything, then demonstrates the product.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh native win64 win32
echo "(the demo is not there yet)"
