#!/usr/bin/env bash
# Installs the packages, builds everything and runs every test through ctest.
# The "ci" preset builds without debug info (quicker from scratch) and compiles
# the benchmarks without running them; the demo and benchmark runs use "default".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/start-cups.sh
cmake --preset ci
cmake --build --preset ci -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --preset ci -j"$(nproc)"
