# Sourced by scripts/demo.sh: the OS print queue "Velquarin-USB", a raw CUPS
# queue sending to a printer simulator on 127.0.0.1:9103. Choosing it as the
# device's local printer prints into that simulator ($DEMO_DIR/printer-usb).
bash scripts/start-cups.sh
mkdir -p "$DEMO_DIR/printer-usb"
./build/tools/printer_sim/velquarin-printer-sim --port 9103 --out "$DEMO_DIR/printer-usb" &
pids+=($!)
LPADMIN="lpadmin"
if [ "$(id -u)" -ne 0 ]; then LPADMIN="sudo lpadmin"; fi
if $LPADMIN -p Velquarin-USB -E -v socket://127.0.0.1:9103 -m raw -o printer-error-policy=abort-job 2>/dev/null; then
  # The queue is the demo's: it leaves the machine's scheduler with the demo.
  undo+=("$LPADMIN -x Velquarin-USB 2>/dev/null")
  echo "CUPS-Warteschlange Velquarin-USB -> Drucker-Simulator 127.0.0.1:9103 (Ausgabe unter $DEMO_DIR/printer-usb)"
else
  echo "CUPS-Warteschlange Velquarin-USB konnte nicht angelegt werden (lpadmin braucht Administratorrechte)."
fi
