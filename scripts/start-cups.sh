#!/usr/bin/env bash
# Starts the CUPS scheduler when it is not running (machines without a
# service manager: CI, containers). The OS print queue tests and the demo's
# "Velquarin-USB" queue need it; failing to start it fails the caller.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
running() { lpstat -r 2>/dev/null | grep -q "scheduler is running"; }
if ! running; then
  $SUDO mkdir -p /run/cups
  $SUDO cupsd
  for _ in $(seq 1 100); do running && break; sleep 0.1; done
fi
if ! running; then
  echo "cupsd could not be started" >&2
  exit 1
fi
