#!/usr/bin/env bash
# Types a barcode into the focused window the way a keyboard-wedge scanner
# does: the code as fast key presses (10 ms apart), then Enter. For the demo:
#   scripts/scan-barcode.sh 9001234000017      (Mineralwasser 0,5 l Flasche)
# Under xvfb give the display: DISPLAY=:99 scripts/scan-barcode.sh <code>.
set -euo pipefail
code="${1:?usage: scan-barcode.sh <code> [Return|Tab]}"
end="${2:-Return}"
case "$code" in
  *[!0-9A-Za-z-]*) echo "scan-barcode.sh: only digits, letters and '-' in a code" >&2; exit 2 ;;
esac
xdotool type --delay 10 -- "$code"
xdotool key --delay 10 "$end"
