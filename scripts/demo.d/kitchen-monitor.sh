# Sourced by scripts/demo.sh: another till sends an order for Tisch 8
# (/seat/108) once the demo has run for DEMO_MONITOR_ORDER_AFTER seconds (150
# by default: time to send your own order at Tisch 5 and open the drawer's
# "Küchen-Monitor"). On the monitor it arrives with the ping.
demo_monitor_order() {
  sleep "${DEMO_MONITOR_ORDER_AFTER:-150}"
  base=http://127.0.0.1:3000
  token=$(sed -n 's/^VELQUARIN_API_TOKEN:STRING=//p' build/CMakeCache.txt)
  id=$(curl -sf -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d '{"seatId":"/seat/108","branchId":"/branch/1","staffId":"/staff/2","staffName":"Max Müller"}' \
    "$base/api/pos/cart" | sed -n 's/.*"cartId":"\([^"]*\)".*/\1/p')
  if [ -z "$id" ]; then
    echo "Küchen-Monitor: Tisch 8 hat schon eine offene Bestellung; keine neue gesendet."
    return 0
  fi
  now=$(date +%Y-%m-%dT%H:%M:%S)
  curl -sf -X PUT -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "{\"cartId\":\"$id\",\"status\":\"checkout\",\"items\":[
         {\"productId\":\"/product/schnitzel\",\"productName\":\"Wiener Schnitzel\",\"quantity\":2,\"price\":16.9,\"tax\":10,\"notes\":\"Ein Mal ohne Preiselbeeren\",\"addedAt\":\"$now\"},
         {\"productId\":\"/product/bier\",\"productName\":\"Bier 0,5 l\",\"quantity\":2,\"price\":4.9,\"tax\":20,\"addedAt\":\"$now\"}]}" \
    "$base/api/pos/cart" >/dev/null &&
    echo "Küchen-Monitor: Tisch 8 hat 2 × Wiener Schnitzel und 2 × Bier bestellt."
}
# Its own process group: the demo's end stops the sleep and the curl too.
demo_background_group demo_monitor_order
echo "Küchen-Monitor: an order for Tisch 8 follows after ${DEMO_MONITOR_ORDER_AFTER:-150} s."
