# Sourced by scripts/demo.sh: a guest orders two Cola by QR code at table 7
# (/seat/107) once the demo has run for DEMO_QR_ORDER_AFTER seconds (90 by
# default, time to sign in and reach the table map). The map shows
# "Neue QR-Bestellung - Tisch 7" and the branch printer prints the ticket.
demo_qr_order() {
  sleep "${DEMO_QR_ORDER_AFTER:-90}"
  curl -sf -X POST http://127.0.0.1:3000/guest/qr-order -H 'Content-Type: application/json' \
    -d '{"seatId":"/seat/107","items":[{"productId":"/product/cola","quantity":2}]}' >/dev/null &&
    echo "QR-Bestellung: 2 × Cola an Tisch 7 aufgegeben."
}
# Its own process group: the demo's end stops the sleep and the curl too.
demo_background_group demo_qr_order
echo "Gast-QR-Bestellung an Tisch 7 folgt nach ${DEMO_QR_ORDER_AFTER:-90} s."
