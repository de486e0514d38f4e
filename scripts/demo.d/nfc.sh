# Sourced by scripts/demo.sh: pcscd with the virtual reader of vsmartcard-vpcd
# and our virtual customer card connected to it; scripts/nfc-card.sh lays a
# card on the reader and takes it away.
if bash scripts/start-pcscd.sh; then
  ./build/tools/nfc_card_sim/velquarin-nfc-card --vpcd-port 35963 --control-port 35970 &
  pids+=($!)
  echo "Virtuelle Kundenkarte: scripts/nfc-card.sh \"insert 04A23B1C\" legt eine Karte auf, \"remove\" nimmt sie weg."
else
  echo "pcscd konnte nicht gestartet werden: NFC ist in der Demo nicht verfuegbar."
fi
