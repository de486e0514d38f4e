#!/usr/bin/env bash
# Installs the packages, builds everything and runs every test through ctest.
# The "ci" preset builds without debug info or benchmarks (quicker from
# scratch); the demo and the benchmarks use the "default" preset.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/start-cups.sh
cmake --preset ci
cmake --build --preset ci -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --preset ci -j"$(nproc)"
