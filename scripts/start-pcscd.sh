#!/usr/bin/env bash
# Starts pcscd when it is not running (machines without a service manager:
# CI, containers, the demo). With the vsmartcard-vpcd package installed it
# offers the virtual reader "Virtual PCD" that the virtual card
# (velquarin-nfc-card) connects to on 127.0.0.1:35963. Failing to start it
# fails the caller.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
running() { [ -S /run/pcscd/pcscd.comm ] && pgrep -x pcscd >/dev/null; }
if ! running; then
  $SUDO rm -f /run/pcscd/pcscd.comm /run/pcscd/pcscd.pid
  $SUDO pcscd
  for _ in $(seq 1 100); do running && break; sleep 0.1; done
fi
if ! running; then
  echo "pcscd could not be started" >&2
  exit 1
fi
