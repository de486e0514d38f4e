# Sourced by scripts/demo.sh: the ZVT card terminal simulator on 127.0.0.1:22000
# (the address of the stand-in's terminal settings), its control port on
# 22001 and its journal of charges under $DEMO_DIR.
./build/tools/zvt_sim/velquarin-zvt-sim --port 22000 --control-port 22001 --journal "$DEMO_DIR/zvt-journal.jsonl" &
pids+=($!)
echo "ZVT-Terminalsimulator: 127.0.0.1:22000 (Steuerung 127.0.0.1:22001, Journal $DEMO_DIR/zvt-journal.jsonl)"
# The second terminal of /branch/1 ("Terrasse"), so the settings screen's
# terminal mapping has a choice; a terminal of its own, with its own ID.
./build/tools/zvt_sim/velquarin-zvt-sim --port 22010 --terminal-id 52500124 --journal "$DEMO_DIR/zvt-journal-terrasse.jsonl" &
pids+=($!)
echo "Zweites ZVT-Terminal (Terrasse): 127.0.0.1:22010 (Journal $DEMO_DIR/zvt-journal-terrasse.jsonl)"
echo "Terminal-Funktionen: open a table map, then drawer > Einstellungen > Zahlungen > Funktionen on the ZVT row:"
echo "Zahlung, Storno, Tagesabschluss run on the simulator (22000); Letzten Terminal-Beleg drucken reprints the"
echo "terminal's receipt into $DEMO_DIR/printer-receipt."
