#!/usr/bin/env bash
# Installs the packages, builds, starts the stand-in back office on port 3000
# (plus the device simulators) and the app against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Configured once; later builds re-run CMake by themselves when a CMakeLists.txt changed.
if [ ! -f build/build.ninja ]; then
  echo "== Configuring the build (CMake, once) =="
  cmake --preset default
fi
# Only what the demo runs (the app, the stand-in, the simulators): no tests or benchmarks.
if [ ! -x build/src/app/velquarin-pos ]; then
  # The targets of the "demo" build preset; Ninja lists the steps it will run for them.
  steps=$(ninja -C build -t commands velquarin-pos velquarin-devserver velquarin-printer-sim velquarin-zvt-sim \
    velquarin-waiter-key-sim velquarin-nfc-card 2>/dev/null | wc -l || true)
  [ "${steps:-0}" -gt 0 ] 2>/dev/null || steps="several hundred"
  echo "== First build of the demo: $steps steps on $(nproc) cores =="
  echo "   It compiles everything once. How long that takes depends on the machine (its processor, its"
  echo "   free cores and memory, what else it runs) and on a warm ccache: cold builds of these targets"
  echo "   on machines busy with other builds (load 21 to 37) took 20 to 120 CPU minutes and 14 to 91"
  echo "   minutes. Plan for an hour and a half or more on a busy machine."
  echo "   Ninja shows [done/total, seconds since the build began] at every step; a few steps (the"
  echo "   largest files, the linking) take a minute or more on a busy machine, so the counter may"
  echo "   stand still for a while. Later starts build only what changed (ccache helps too)."
fi
build_start=$SECONDS
NINJA_STATUS="[%f/%t, %es] " cmake --build --preset demo -j"$(nproc)"
echo "== Build ready after $((SECONDS - build_start)) s =="

DEMO_DIR="${DEMO_DIR:-$PWD/build/demo}"
mkdir -p "$DEMO_DIR"
# pids, undo and cleanup: what the demo ends when it ends.
source scripts/demo-jobs.sh
# shellcheck source=scripts/demo-printer.sh
source scripts/demo-printer.sh
trap cleanup EXIT

# The demo sales and open tables are booked into a new database only: a kept
# one (after a day closing, too) keeps what was done in it.
DEMO_NEW_DB=0
[ -e "$DEMO_DIR/backoffice.sqlite" ] || DEMO_NEW_DB=1
# The release feed offers the newer version only when the demo is asked to
# show the update path (DEMO_UPDATE=1): otherwise the prompt would take the
# first tap of every start.
feed_option=(--no-update-offer)
[ "${DEMO_UPDATE:-0}" = "1" ] && feed_option=()
./build/devserver/velquarin-devserver --port 3000 --db "$DEMO_DIR/backoffice.sqlite" "${feed_option[@]}" &
pids+=($!)

# Device simulators (each writes what it receives under $DEMO_DIR).
for sim in scripts/demo.d/*.sh; do
  [ -e "$sim" ] || continue
  # shellcheck source=/dev/null
  source "$sim"
done

for _ in $(seq 1 50); do
  curl -sf http://127.0.0.1:3000/api/health >/dev/null && break
  sleep 0.1
done

# Two pages of a supplier invoice for the capture screen's "Galerie".
./build/devserver/velquarin-devserver --write-invoice-pages "$DEMO_DIR/rechnung" >/dev/null

# A new device on every run: the app starts at the server setup.
# DEMO_KEEP_DEVICE=1 keeps the last run's device, signed in: the app then
# starts on its neutral frame while the session is restored, then the map.
DEVICE_DIR="$DEMO_DIR/device"
[ "${DEMO_KEEP_DEVICE:-0}" = "1" ] || rm -rf "$DEVICE_DIR"
mkdir -p "$DEVICE_DIR"
export XDG_CONFIG_HOME="$DEVICE_DIR"
# A new device starts with the demo's printer setup (scripts/demo-device.ini):
# its own LAN printer is the receipt simulator on 9100 with the cash drawer
# on it, so a cash payment opens the drawer; kitchen and bar tickets still go
# to the branch's station printers (9101, 9102).
DEVICE_PREFS="$DEVICE_DIR/Velquarin/Velquarin POS/preferences.ini"
if [ ! -e "$DEVICE_PREFS" ]; then
  mkdir -p "$(dirname "$DEVICE_PREFS")"
  cp scripts/demo-device.ini "$DEVICE_PREFS"
fi
echo "Server setup: enter http://127.0.0.1:3000, then sign in as demo / demo1234."
echo "Choose Velquarin Hauptstraße, tap Anna Berger and enter her PIN 1111; her avatar on the"
echo "table map opens the drawer: Einstempeln clocks her in."
echo "On the table map the map icon at the top shows the floor plan of each room; the side panel's"
echo "Vorbestellungen list the pre-orders (a tap loads one into its table's cart) and Kunden the customers"
echo "(the person icon in the header creates one)."
echo "Scanning: focus the app window and run scripts/scan-barcode.sh 9001234000017 (a bottle for direct sale)."
echo "A table's ticket log: the receipt icon at the top of its order screen (the clock icon there shows paid orders too)."
echo "Paying: on a table with lines tap Bezahlen, choose Bar and Bon drucken: the drawer opens, unsent lines go to"
echo "kitchen and bar, the receipt lands in $DEMO_DIR/printer-receipt; QR Code shows the receipt's QR page instead."
echo "The checkout: open a table with lines (Tisch 2) and tap Bezahlen; Rabatt and 10% take 10 % off, the customer"
echo "button (Kunde auswählen) books the bill to Maria Huber or, with Neu, to a new customer."
echo "By card: choose Karte and Bon drucken; the ZVT simulator on 22000 approves (scripts/zvt-control.sh \"next decline=05\" declines the next sale)."
echo "Invoices: Rechnungen in the drawer lists the branch's invoices (Heute, Alle, Bezahlt, Storniert, search);"
echo "tap one: Bon drucken reprints it into $DEMO_DIR/printer-receipt, Rechnung stornieren cancels it with a reason."
echo "Warehouse: drawer > Lager > Lagerstand buchen, type 9001234000017 into the scan sheet (camera button) or run"
echo "scripts/scan-barcode.sh 9001234000017, choose Aufbuchen, 24, Buchen. Artikel anlegen creates an article;"
echo "Artikel bearbeiten finds it and adds further EANs. Labels need the built-in printer of a hand-held."
echo "Settings: the drawer's Einstellungen."
demo_receipt_printer_words "$DEMO_DIR/backoffice.sqlite"
echo "the device's own LAN printer 127.0.0.1:9100 takes the drawer's kick, and its Test-Druck prints the test receipt;"
echo "USB: Verbinden on Velquarin-USB. Zahlungen: Test on the ZVT row charges 1,00 EUR"
echo "on the simulator (22000). Gerät: Reader testen; keys typed into velquarin-waiter-key-sim show in its log."
echo "Supplier invoices: drawer > Ausgaben > Rechnung scannen; Galerie: choose both pages in $DEMO_DIR/rechnung,"
echo "Scannen starten: the stand-in recognises them and the review opens."
echo "Kitchen monitor: order at Tisch 5 and tap Absenden, then open the drawer's Küchen-Monitor; Tisch 8's order"
echo "arrives later with a ping; Erledigt marks an order done."

echo "Stopping the demo: close the app's window (or press Ctrl-C here); the stand-in, the simulators, the"
echo "Velquarin-USB queue and a pcscd the demo started end with it."

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the app under xvfb-run (screens are not visible)."
  xvfb-run -a ./build/src/app/velquarin-pos
else
  ./build/src/app/velquarin-pos
fi
