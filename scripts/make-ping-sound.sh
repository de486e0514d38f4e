#!/usr/bin/env bash
# Makes the kitchen monitor's ping, assets/sounds/ping.mp3: a 0.3 s sine at
# 1318.5 Hz (E6) that starts in 4 ms and dies away quickly (a parabolic fade
# over the whole length), mono, 44.1 kHz, 3 dB below full scale.
# Needs sox with MP3 support (packages sox, libsox-fmt-mp3).
set -euo pipefail
cd "$(dirname "$0")/.."
out=assets/sounds/ping.mp3
mkdir -p "$(dirname "$out")"
sox -n -r 44100 -c 1 -C 128 "$out" synth 0.3 sine 1318.5 fade p 0.004 0.3 0.296 gain -3
soxi "$out"
