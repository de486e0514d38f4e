# Sourced by scripts/demo.sh: the ZVT card terminal simulator on 127.0.0.1:22000
# (the address of the stand-in's terminal settings), its control port on
# 22001 and its journal of charges under $DEMO_DIR.
./build/tools/zvt_sim/velquarin-zvt-sim --port 22000 --control-port 22001 --journal "$DEMO_DIR/zvt-journal.jsonl" &
pids+=($!)
echo "ZVT-Terminalsimulator: 127.0.0.1:22000 (Steuerung 127.0.0.1:22001, Journal $DEMO_DIR/zvt-journal.jsonl)"
