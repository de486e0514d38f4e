#!/usr/bin/env bash
# Types a barcode into the focused window the way a keyboard-wedge scanner
# does: the code and its end key as one burst of key presses, 10 ms apart.
# For the demo:
#   scripts/scan-barcode.sh 9001234000017      (Mineralwasser 0,5 l Flasche)
# Under xvfb give the display: DISPLAY=:99 scripts/scan-barcode.sh <code>.
set -euo pipefail
code="${1:?usage: scan-barcode.sh <code> [Return|Tab]}"
end="${2:-Return}"
case "$code" in
  *[!0-9A-Za-z-]*) echo "scan-barcode.sh: only digits, letters and '-' in a code" >&2; exit 2 ;;
esac
case "$end" in
  Return|Tab) ;;
  *) echo "scan-barcode.sh: the code ends with Return or Tab" >&2; exit 2 ;;
esac
# One xdotool run for the code and its end key: a second process for the
# end key comes late on a busy machine, and the code would stay in the
# field as typed text. Digits and letters are their own key names.
keys=()
for ((i = 0; i < ${#code}; i++)); do
  c="${code:i:1}"
  [[ "$c" == "-" ]] && c=minus
  keys+=("$c")
done
xdotool key --delay 10 "${keys[@]}" "$end"
