# Sourced by scripts/demo.sh: pcscd with the virtual reader of vsmartcard-vpcd
# and our virtual customer card connected to it; scripts/nfc-card.sh lays a
# card on the reader and takes it away.
# A pcscd the demo starts is stopped again when it ends; one that was
# running before is left alone.
pcscd_was_running=0
pgrep -x pcscd >/dev/null && pcscd_was_running=1
if bash scripts/start-pcscd.sh; then
  if [ "$pcscd_was_running" = 0 ] && [ -r /run/pcscd/pcscd.pid ]; then
    # pcscd ends its pid file with a NUL byte: dropped here, so bash does
    # not warn "ignored null byte in input".
    pcscd_pid=$(tr -d '\0' < /run/pcscd/pcscd.pid)
    SUDO_PCSCD=""
    [ "$(id -u)" -ne 0 ] && SUDO_PCSCD="sudo"
    undo+=("$SUDO_PCSCD kill $pcscd_pid 2>/dev/null")
  fi
  ./build/tools/nfc_card_sim/velquarin-nfc-card --vpcd-port 35963 --control-port 35970 &
  pids+=($!)
  echo "Virtuelle Kundenkarte: scripts/nfc-card.sh \"insert 04A23B1C\" legt eine Karte auf, \"remove\" nimmt sie weg."
else
  echo "pcscd konnte nicht gestartet werden: NFC ist in der Demo nicht verfügbar."
fi
