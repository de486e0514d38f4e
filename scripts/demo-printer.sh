# Sourced by scripts/demo.sh (and by tests/scripts/demo_scripts_test.sh): the
# start's words on where receipts print, read from what the stand-in stores.

# The till prints receipts, reprints and closing reports on the branch's own
# printer, in that printer's model, whatever this device's switch "Drucker aus
# Standort verwenden" says (the demo device has it off); only a branch without
# a printer leaves them to the device's own printer. Prints one line naming
# it, the columns the model prints (as the printer tab shows it: its name,
# address and model).
demo_receipt_printer_words() {
  local db=$1 row name ip port model label columns
  if command -v sqlite3 >/dev/null; then
    row=$(sqlite3 -cmd ".timeout 15000" -separator $'\t' "$db" \
      "SELECT json_extract(data, '\$.printer.name'), json_extract(data, '\$.printer.ipAddress'),
              json_extract(data, '\$.printer.port'), json_extract(data, '\$.printer.model')
       FROM branches WHERE id = '/branch/1' AND json_extract(data, '\$.printer.ipAddress') <> ''" 2>/dev/null || true)
  fi
  if [ -z "${row:-}" ]; then
    echo "Drucker: receipts, reprints and closing reports print on this device's own printer (the tab's LAN printer)."
    return 0
  fi
  IFS=$'\t' read -r name ip port model <<<"$row"
  # The till's names for the model; a model it does not know prints as the TM-M30.
  case "$model" in
  tm-m20ii) label="TM-M20II" columns=42 ;;
  tm-t88vii) label="TM-T88VII" columns=42 ;;
  generic-escpos) label="Generischer ESC/POS" columns=42 ;;
  *) label="TM-M30" columns=48 ;;
  esac
  echo "Drucker: receipts, reprints and closing reports print on the branch's printer ${name:-Bon}" \
    "(${ip}:${port:-9100}, ${label}, ${columns} columns), whatever \"Drucker aus Standort verwenden\" says (off on this device);"
}
