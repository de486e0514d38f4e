#!/usr/bin/env bash
# Installs the packages, builds everything and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --preset default -j"$(nproc)"
