# Sourced by scripts/demo.sh: SumUp in the demo. This platform has no SumUp
# card-reader SDK, so the demo turns on the development simulation (an
# approved SumUp payment after 2 s, no money taken, logged and booked with
# "Simulation" in its payment details) and switches SumUp on at the stand-in
# with a "SumUp" payment method. Never set the switch on a till.
# DEMO_SUMUP=0 leaves SumUp off (the checkout then says it is not available).
if [ "${DEMO_SUMUP:-1}" = "1" ]; then
  export VELQUARIN_SUMUP_SIMULATION=1
  demo_sumup_on() {
    local err
    for _ in $(seq 1 50); do curl -sf http://127.0.0.1:3000/api/health >/dev/null && break; sleep 0.1; done
    if ! command -v sqlite3 >/dev/null; then
      echo "SumUp could not be switched on in the demo database: sqlite3 is not installed (scripts/install-deps.sh installs it)"
      return 0
    fi
    # The stand-in writes to the same database as it starts (its seed, the
    # demo's sales): wait for its write to end instead of failing with
    # "database is locked".
    err=$(sqlite3 -cmd ".timeout 15000" "$DEMO_DIR/backoffice.sqlite" \
      "UPDATE sumup_settings SET data = json_set(data, '\$.isActive', json('true'));
       INSERT OR IGNORE INTO payment_methods(id, position, data) VALUES ('/payment/sumup', 4,
         '{\"id\":\"/payment/sumup\",\"name\":\"SumUp\",\"isCard\":true,\"isSumUp\":true,\"icon\":\"credit_card\"}');" 2>&1) \
      || echo "SumUp could not be switched on in the demo database: $err"
  }
  demo_sumup_on
  echo "SumUp (simulated, no money taken): at the checkout choose SumUp; Bon drucken books it after 2 s, QR Code"
  echo "shows the receipt's QR page. Einstellungen > Zahlungen shows the SumUp card (no login without the SDK)."
fi
