# Sourced by scripts/demo.sh once the stand-in answers: opens a few tables of
# /branch/1 (as other tills would), so the table map shows occupied tables of
# different ages. Runs in the background and only on a fresh demo database.
demo_open_tables() {
  local token base=http://127.0.0.1:3000
  # A demo database is kept between runs: what was paid there stays paid.
  [ "$DEMO_NEW_DB" = 1 ] || return 0
  token=$(sed -n 's/^VELQUARIN_API_TOKEN:STRING=//p' build/CMakeCache.txt)
  for _ in $(seq 1 50); do curl -sf "$base/api/health" >/dev/null && break; sleep 0.1; done
  local seat staff minutes product name qty price tax id at
  while read -r seat staff minutes product name qty price tax; do
    at=$(date -d "-$minutes minutes" +%Y-%m-%dT%H:%M:%S)
    id=$(curl -sf -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
      -d "{\"seatId\":\"$seat\",\"branchId\":\"/branch/1\",\"staffId\":\"$staff\",\"staffName\":null}" \
      "$base/api/pos/cart" | sed -n 's/.*"cartId":"\([^"]*\)".*/\1/p')
    [ -n "$id" ] || continue
    curl -sf -X PUT -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
      -d "{\"cartId\":\"$id\",\"items\":[{\"productId\":\"$product\",\"productName\":\"${name//_/ }\",\"quantity\":$qty,\"price\":$price,\"tax\":$tax,\"addedAt\":\"$at\"}]}" \
      "$base/api/pos/cart" >/dev/null
  done <<'TABLES'
/seat/102 /staff/1 5 /product/bier Bier_0,5_l 2 4.9 20
/seat/104 /staff/2 42 /product/schnitzel Wiener_Schnitzel 2 16.9 10
/seat/107 /staff/1 75 /product/espresso Espresso 3 2.8 20
/seat/110 /staff/3 12 /product/burger Hausburger 1 14.5 10
/seat/118 /staff/2 33 /product/bier Bier_0,5_l 4 4.9 20
/seat/126 /staff/4 2 /product/espresso Espresso 1 2.8 20
TABLES
}
demo_background_group demo_open_tables
