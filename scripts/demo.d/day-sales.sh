# Sourced by scripts/demo.sh once the stand-in answers: books a few paid
# invoices of /branch/1 through the stand-in's checkout (cash, card with a
# tip), as other tills would, taken by Anna Berger and Max Müller, so the day
# closing has a day to close and each of them an interim closing. Runs in the
# background and only on a new demo database (a day closed in a kept one
# stays closed).
demo_day_sales() {
  local token base=http://127.0.0.1:3000
  [ "$DEMO_NEW_DB" = 1 ] || return 0
  token=$(sed -n 's/^VELQUARIN_API_TOKEN:STRING=//p' build/CMakeCache.txt)
  for _ in $(seq 1 50); do curl -sf "$base/api/health" >/dev/null && break; sleep 0.1; done
  local seat product name qty price tax payment tip staff id
  while read -r seat product name qty price tax payment tip staff; do
    id=$(curl -sf -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
      -d "{\"seatId\":\"$seat\",\"branchId\":\"/branch/1\",\"staffId\":\"/staff/1\",\"staffName\":\"Anna Berger\"}" \
      "$base/api/pos/cart" | sed -n 's/.*"cartId":"\([^"]*\)".*/\1/p')
    [ -n "$id" ] || continue
    curl -sf -X PUT -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
      -d "{\"cartId\":\"$id\",\"items\":[{\"productId\":\"$product\",\"productName\":\"${name//_/ }\",\"quantity\":$qty,\"price\":$price,\"tax\":$tax}]}" \
      "$base/api/pos/cart" >/dev/null
    curl -sf -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
      -d "{\"seat\":\"${seat#/seat/}\",\"payment\":\"$payment\",\"cartId\":\"$id\",\"checkoutStaffId\":\"$staff\",\"tipAmount\":$tip}" \
      "$base/api/cart/checkout" >/dev/null
  done <<'SALES'
/seat/121 /product/schnitzel Wiener_Schnitzel 2 16.9 10 /payment/cash 0 /staff/1
/seat/122 /product/bier Bier_0,5_l 4 4.9 20 /payment/card 1.6 /staff/1
/seat/123 /product/kaiserschmarrn Kaiserschmarrn 1 8.9 10 /payment/cash 0 /staff/1
/seat/124 /product/burger Hausburger 2 14.5 10 /payment/card 2.0 /staff/2
SALES
}
demo_background_group demo_day_sales
