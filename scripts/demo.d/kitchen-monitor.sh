# Sourced by scripts/demo.sh: another till sends an order for Tisch 8
# (/seat/108) once the demo has run for DEMO_MONITOR_ORDER_AFTER seconds (150
# by default: time to send your own order at Tisch 5 and open the drawer's
# "Küchen-Monitor"). On the monitor it arrives with the ping.
#
# It writes as a till does. Tisch 8 may still be open (a kept database keeps
# the last run's table, or the table was opened at the demo's till): the
# stand-in then gives the open cart to this opener too. So the cart is read
# first and the order's lines are added to what is on it, every line kept as
# it is (its printed and accepted counts too), and the write names the
# cart's stamp: a till that changed the table in between makes the stand-in
# refuse it (409), and the cart is read and the lines added again.
demo_monitor_order() {
  sleep "${DEMO_MONITOR_ORDER_AFTER:-150}"
  local base=${DEMO_SERVER_URL:-http://127.0.0.1:3000}
  local token
  token=$(sed -n 's/^VELQUARIN_API_TOKEN:STRING=//p' "${DEMO_BUILD_DIR:-build}/CMakeCache.txt")
  local now order answer id cart lines status why=""
  now=$(date +%Y-%m-%dT%H:%M:%S)
  order=$(jq -cn --arg now "$now" '[
    {productId: "/product/schnitzel", productName: "Wiener Schnitzel", quantity: 2, price: 16.9, tax: 10,
     notes: "Ein Mal ohne Preiselbeeren", addedAt: $now},
    {productId: "/product/bier", productName: "Bier 0,5 l", quantity: 2, price: 4.9, tax: 20, addedAt: $now}]')
  # The answer's body, then its status on a line of its own.
  api() { curl -s -w '\n%{http_code}' -H "Authorization: Bearer $token" -H 'Content-Type: application/json' "$@" || true; }
  for _ in 1 2 3; do
    # Opens the table, or gets the cart that is open on it.
    answer=$(api -d '{"seatId":"/seat/108","branchId":"/branch/1","staffId":"/staff/2","staffName":"Max Müller"}' \
      "$base/api/pos/cart")
    id=$(sed '$d' <<<"$answer" | jq -r '.cartId // empty' 2>/dev/null || true)
    [ -n "$id" ] || { why="kein Warenkorb für Tisch 8 ($(tail -n 1 <<<"$answer"))"; break; }
    answer=$(api "$base/api/pos/cart?cartId=$id")
    # Paid or cleared since it was opened: opened again in the next round.
    cart=$(sed '$d' <<<"$answer" | jq -c '.cart | select(.status == "active" or .status == "checkout")' 2>/dev/null || true)
    if [ -z "$cart" ]; then
      why="Tisch 8 war nicht mehr offen"
      continue
    fi
    lines=$(jq '.items | length' <<<"$cart")
    answer=$(api -X PUT -d "$(jq -c --argjson order "$order" \
      '{cartId: .id, expectedUpdatedAt: .updatedAt, status: "checkout", items: (.items + $order)}' <<<"$cart")" \
      "$base/api/pos/cart")
    status=$(tail -n 1 <<<"$answer")
    case $status in
    200)
      if [ "$lines" = 0 ]; then
        echo "Küchen-Monitor: Tisch 8 hat 2 × Wiener Schnitzel und 2 × Bier bestellt."
      else
        echo "Küchen-Monitor: Tisch 8 war schon offen; 2 × Wiener Schnitzel und 2 × Bier dazubestellt, seine $lines Positionen bleiben, wie sie sind."
      fi
      return 0
      ;;
    409) why="Tisch 8 wurde inzwischen an einer anderen Kasse geändert" ;;
    *)
      why="$(sed '$d' <<<"$answer" | jq -r '.error // empty' 2>/dev/null || true) (HTTP $status)"
      break
      ;;
    esac
  done
  echo "Küchen-Monitor: keine Bestellung für Tisch 8 gesendet: $why."
}
# Its own process group: the demo's end stops the sleep and the curl too.
demo_background_group demo_monitor_order
echo "Küchen-Monitor: an order for Tisch 8 follows after ${DEMO_MONITOR_ORDER_AFTER:-150} s."
