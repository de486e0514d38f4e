# Sourced by scripts/demo.sh: three ESC/POS printer simulators on loopback.
# Every ticket and receipt they receive lands as <n>.bin, <n>.txt and <n>.png
# in their folder under $DEMO_DIR.
for printer in receipt:9100 kitchen:9101 bar:9102; do
  name="${printer%%:*}"
  port="${printer##*:}"
  mkdir -p "$DEMO_DIR/printer-$name"
  ./build/tools/printer_sim/velquarin-printer-sim --port "$port" --out "$DEMO_DIR/printer-$name" &
  pids+=($!)
done
echo "Drucker-Simulatoren: Bon 127.0.0.1:9100, Küche 127.0.0.1:9101, Theke 127.0.0.1:9102 (Ausgabe unter $DEMO_DIR/printer-*)"
