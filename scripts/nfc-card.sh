#!/usr/bin/env bash
# Sends one line to the control port of the virtual NFC card and prints its
# answer. usage: scripts/nfc-card.sh "insert 04A23B1C 12345" [port, default 35970]
#   insert UID [TEXT]   a Type 4 tag with that identifier (hex) and an NDEF text record
#   insert-plain UID    a card that is read by its identifier only
#   remove | status
set -euo pipefail
line=${1:?usage: nfc-card.sh "insert 04A23B1C [TEXT]" | remove | status [port]}
port=${2:-35970}
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf '%s\n' "$line" >&3
# An insert answers once pcscd has the card: after a card that lay there
# before was taken away, that takes a second or two.
IFS= read -r -t 10 answer <&3 && printf '%s\n' "$answer"
exec 3>&-
