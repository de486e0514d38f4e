#!/usr/bin/env bash
# Sends one line to the control port of the ZVT terminal simulator and prints
# its answer. usage: scripts/zvt-control.sh "next decline=05" [port, default 22001]
set -euo pipefail
line=${1:?usage: zvt-control.sh "next decline=05" [port]}
port=${2:-22001}
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf '%s\n' "$line" >&3
# The answer ends with its "ok ..." or "error: ..." line.
while IFS= read -r -t 5 answer <&3; do
  printf '%s\n' "$answer"
  case "$answer" in ok*|error:*) break ;; esac
done
exec 3>&-
