#!/usr/bin/env bash
# The demo's own scripts, run as scripts/demo.sh runs them (sourced), against
# a database and processes of the test's own: nothing of a running demo is
# touched (no port, no build/demo).
#   sumup-waits-for-a-write: scripts/demo.d/sumup.sh switches SumUp on while
#     another writer (the stand-in at its start) holds the database.
#   end-stops-timed-orders: the demo's end (cleanup of scripts/demo-jobs.sh)
#     stops the timed orders of kitchen-monitor.sh and qr_order.sh with their
#     sleep, not only their subshells.
#   printer-words-name-the-branch-printer: the start's line on the printer
#     (scripts/demo-printer.sh) names the branch's printer in the model the
#     stand-in's database stores, for the model there is and after a change.
#   install-deps-checks-once: scripts/install-deps.sh asks dpkg about its
#     packages again only when the list or dpkg's database changed since the
#     check last passed (a clean checkout has no stamp: it checks).
#   monitor-order-keeps-an-open-table: the order "from another till" of
#     scripts/demo.d/kitchen-monitor.sh, against a stand-in of the test's own
#     (VQ_DEVSERVER, the token of the build in VQ_BUILD_DIR), adds its lines
#     to an open Tisch 8 whose lines stay as they were (printed counts too),
#     also when a till changes the table between its read and its write;
#     on a free Tisch 8 it is the table's order.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

case "${1:-}" in
sumup-waits-for-a-write)
  DEMO_DIR="$work"
  db="$DEMO_DIR/backoffice.sqlite"
  sqlite3 "$db" "CREATE TABLE sumup_settings (id TEXT PRIMARY KEY, data TEXT NOT NULL);
                 INSERT INTO sumup_settings VALUES ('1', '{\"isActive\":false}');
                 CREATE TABLE payment_methods (id TEXT PRIMARY KEY, position INTEGER, data TEXT NOT NULL);"
  # Another writer holds the database, as the stand-in does while it seeds a
  # new database and books the demo's sales, until sumup.sh's write waits
  # for it.
  marker="$work/locked"
  release="$work/release"
  (
    echo "BEGIN EXCLUSIVE; UPDATE sumup_settings SET id = id;"
    echo ".shell touch '$marker'"
    for _ in $(seq 1 600); do [ -e "$release" ] && break; sleep 0.05; done
    echo "COMMIT;"
  ) | sqlite3 "$db" &
  writer=$!
  for _ in $(seq 1 100); do [ -e "$marker" ] && break; sleep 0.05; done
  [ -e "$marker" ] || fail "the other writer never took the database"
  curl() { return 0; }  # the stand-in's health check: answered
  (source scripts/demo.d/sumup.sh) >"$work/sumup.out" 2>&1 &
  sumup=$!
  # sumup.sh's sqlite3 (its write to this test's database) has met the lock
  # once it sleeps in its busy wait.
  waiting=
  for _ in $(seq 1 600); do
    for p in $(pgrep -f -- "-cmd .timeout 15000 $db" || true); do
      [ "$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)" = S ] && waiting=$p
    done
    [ -n "$waiting" ] && break
    sleep 0.05
  done
  touch "$release"
  [ -n "$waiting" ] || fail "sumup.sh never waited for the other writer: $(cat "$work/sumup.out")"
  wait "$sumup" || fail "sumup.sh ended with $?: $(cat "$work/sumup.out")"
  wait "$writer"
  out=$(cat "$work/sumup.out")
  echo "$out"
  case "$out" in *"could not be switched on"*) fail "sumup.sh gave up: $out" ;; esac
  [ "$(sqlite3 "$db" "SELECT json_extract(data, '\$.isActive') FROM sumup_settings")" = 1 ] ||
    fail "SumUp is not switched on in the database"
  [ "$(sqlite3 "$db" "SELECT json_extract(data, '\$.name') FROM payment_methods WHERE id = '/payment/sumup'")" = SumUp ] ||
    fail "no SumUp payment method"
  ;;
end-stops-timed-orders)
  # shellcheck source=/dev/null
  source scripts/demo-jobs.sh
  DEMO_MONITOR_ORDER_AFTER=150
  DEMO_QR_ORDER_AFTER=90
  # shellcheck source=/dev/null
  source scripts/demo.d/kitchen-monitor.sh
  # shellcheck source=/dev/null
  source scripts/demo.d/qr_order.sh
  # The sleeps each timed order waits in, once both have begun.
  sleeps=()
  for _ in $(seq 1 100); do
    sleeps=()
    for p in "${pids[@]}"; do
      for c in $(pgrep -P "${p#-}" -x sleep || true); do sleeps+=("$c"); done
    done
    [ "${#sleeps[@]}" -ge 2 ] && break
    sleep 0.05
  done
  [ "${#sleeps[@]}" -eq 2 ] || fail "expected the two timed orders' sleeps, found ${#sleeps[@]}"
  cleanup
  for _ in $(seq 1 100); do
    left=()
    for s in "${sleeps[@]}"; do kill -0 "$s" 2>/dev/null && left+=("$s"); done
    [ "${#left[@]}" -eq 0 ] && break
    sleep 0.05
  done
  if [ "${#left[@]}" -ne 0 ]; then
    running=$(ps -o pid,args -p "$(IFS=,; echo "${left[*]}")" | tail -n +2)
    kill "${left[@]}" 2>/dev/null || true
    fail "the demo's end left ${#left[@]} sleep(s) of its timed orders running: $running"
  fi
  ;;
printer-words-name-the-branch-printer)
  db="$work/backoffice.sqlite"
  sqlite3 "$db" "CREATE TABLE branches (id TEXT PRIMARY KEY, data TEXT NOT NULL);
                 INSERT INTO branches VALUES ('/branch/1', '{\"name\":\"Velquarin Hauptstraße\",
                   \"printer\":{\"name\":\"Bon\",\"ipAddress\":\"127.0.0.1\",\"port\":9100,\"model\":\"tm-m30\"}}');"
  # shellcheck source=/dev/null
  source scripts/demo-printer.sh
  words=$(demo_receipt_printer_words "$db")
  echo "$words"
  case "$words" in *"branch's printer Bon (127.0.0.1:9100, TM-M30, 48 columns)"*) ;; *) fail "not the branch's TM-M30: $words" ;; esac
  case "$words" in *"printer is off"*) fail "says the printer is off: $words" ;; esac
  sqlite3 "$db" "UPDATE branches SET data = json_set(data, '\$.printer.model', 'tm-m20ii', '\$.printer.port', 9105)"
  words=$(demo_receipt_printer_words "$db")
  echo "$words"
  case "$words" in *"branch's printer Bon (127.0.0.1:9105, TM-M20II, 42 columns)"*) ;; *) fail "not the branch's TM-M20II: $words" ;; esac
  sqlite3 "$db" "UPDATE branches SET data = json_remove(data, '\$.printer')"
  words=$(demo_receipt_printer_words "$db")
  echo "$words"
  case "$words" in *"this device's own printer"*) ;; *) fail "a branch without a printer: $words" ;; esac
  ;;
install-deps-checks-once)
  # scripts/install-deps.sh in a checkout of its own, against a dpkg
  # database and a dpkg-query, apt-get and sudo that only say what they
  # were asked.
  mkdir -p "$work/checkout/scripts" "$work/bin" "$work/dpkg"
  cp scripts/install-deps.sh "$work/checkout/scripts/"
  echo "Package: base-files" >"$work/dpkg/status"
  # Each package asked about is one line in $ASKED, however many one call names.
  cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for a in "$@"; do
  case "$a" in
  -*) ;;
  not-yet-there) echo "$a" >>"$ASKED"; printf '%s unknown ok not-installed\n' "$a" ;;
  *) echo "$a" >>"$ASKED"; printf '%s install ok installed\n' "$a" ;;
  esac
done
STUB
  printf '#!/bin/sh\nexit 100\n' >"$work/bin/apt-get"
  printf '#!/bin/sh\n"$@"\n' >"$work/bin/sudo"
  chmod +x "$work/bin/"*
  export ASKED="$work/asked" DPKG_ADMINDIR="$work/dpkg" PATH="$work/bin:$PATH"
  # How many packages a run asked dpkg about.
  asked_in_run() {
    rm -f "$ASKED"
    bash "$work/checkout/scripts/install-deps.sh" >/dev/null 2>&1 || printf "failed "
    [ -f "$ASKED" ] && wc -l <"$ASKED" || echo 0
  }
  all=$(grep -c . <(sed -n '/^PACKAGES=(/,/^)/p' scripts/install-deps.sh | tr ' ' '\n' | grep -v -e '^PACKAGES=(' -e '^)' -e '^$'))
  [ "$(asked_in_run)" = "$all" ] || fail "a checkout without a stamp did not ask about all $all packages"
  [ "$(asked_in_run)" = 0 ] || fail "nothing changed since the check passed, yet dpkg was asked again"
  echo "Package: hello" >>"$work/dpkg/status"
  [ "$(asked_in_run)" = "$all" ] || fail "dpkg's database changed, yet the packages were not checked"
  [ "$(asked_in_run)" = 0 ] || fail "nothing changed since the second check, yet dpkg was asked again"
  # A package the list gains, and its install fails: no stamp, so the next
  # start checks (and tries) again.
  sed -i 's/^  qt6-translations-l10n$/  qt6-translations-l10n not-yet-there/' "$work/checkout/scripts/install-deps.sh"
  [ "$(asked_in_run)" = "failed $((all + 1))" ] || fail "a package added to the list was not checked and installed"
  [ "$(asked_in_run)" = "failed $((all + 1))" ] || fail "after a failed install the next start skipped the check"
  ;;
monitor-order-keeps-an-open-table)
  [ -x "${VQ_DEVSERVER:-}" ] || fail "VQ_DEVSERVER names no stand-in program"
  "$VQ_DEVSERVER" --port 0 --db "$work/backoffice.sqlite" --no-update-offer >"$work/server.out" 2>&1 &
  server=$!
  trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
  port=
  while [ -z "$port" ]; do
    kill -0 "$server" 2>/dev/null || fail "the stand-in ended: $(cat "$work/server.out")"
    port=$(sed -n 's|^\[DevServer\] listening on http://127\.0\.0\.1:\([0-9]*\) .*|\1|p' "$work/server.out")
    [ -n "$port" ] || sleep 0.05
  done
  base="http://127.0.0.1:$port"
  auth="Authorization: Bearer $(sed -n 's/^VELQUARIN_API_TOKEN:STRING=//p' "$VQ_BUILD_DIR/CMakeCache.txt")"
  till_api() { command curl -sf -H "$auth" -H 'Content-Type: application/json' "$@"; }
  cart_of_table() { till_api "$base/api/pos/cart?seatId=/seat/108" | jq -c .cart; }
  # A till's write of the table's lines, with the stamp of the cart it read.
  write_as_till() {
    till_api -X PUT -d "$(cart_of_table | jq -c --argjson items "$1" \
      '{cartId: .id, expectedUpdatedAt: .updatedAt, items: $items}')" "$base/api/pos/cart" >/dev/null
  }
  monitor_order() {
    demo_background_group() { "$@"; }
    # shellcheck source=/dev/null
    DEMO_MONITOR_ORDER_AFTER=0 DEMO_SERVER_URL=$base DEMO_BUILD_DIR=$VQ_BUILD_DIR source scripts/demo.d/kitchen-monitor.sh
  }

  # Tisch 8 open at the demo's till: the last run's order, sent and
  # printed, and the waiter's Cola, printed.
  till_api -d '{"seatId":"/seat/108","branchId":"/branch/1"}' "$base/api/pos/cart" >/dev/null
  open='[{"lineId":"l-1","productId":"/product/schnitzel","productName":"Wiener Schnitzel","quantity":2,"printedQuantity":2,"price":16.9,"tax":10,"notes":"Ein Mal ohne Preiselbeeren"},
         {"lineId":"l-2","productId":"/product/bier","productName":"Bier 0,5 l","quantity":2,"printedQuantity":2,"acceptedQuantity":2,"price":4.9,"tax":20},
         {"lineId":"l-3","productId":"/product/cola","productName":"Cola 0,33 l","quantity":1,"printedQuantity":1,"price":3.9,"tax":20}]'
  write_as_till "$open"
  # Another till adds a Cola between the order's read and its write.
  touch "$work/other-till-first"
  curl() {
    if [ -e "$work/other-till-first" ] && [[ " $* " == *" PUT "* ]]; then
      rm "$work/other-till-first"
      write_as_till "$(jq -c '.[2].quantity = 2' <<<"$open")"
    fi
    command curl "$@"
  }
  out=$(monitor_order)
  echo "$out"
  [ ! -e "$work/other-till-first" ] || fail "the order wrote nothing: $out"
  case "$out" in *"Tisch 8 war schon offen"*"dazubestellt"*) ;; *) fail "does not say it added to the open table: $out" ;; esac
  cart=$(cart_of_table)
  [ "$(jq -S -c '.items[:3]' <<<"$cart")" = "$(jq -S -c '.[2].quantity = 2' <<<"$open")" ] ||
    fail "the open table's lines changed: $(jq -c '.items[:3]' <<<"$cart")"
  [ "$(jq -c '[.items[3:][] | [.productId, .quantity, .printedQuantity]]' <<<"$cart")" = \
    '[["/product/schnitzel",2,null],["/product/bier",2,null]]' ] || fail "not the order's lines: $(jq -c '.items[3:]' <<<"$cart")"
  [ "$(jq -r .status <<<"$cart")" = checkout ] || fail "not sent: $(jq -r .status <<<"$cart")"
  unset -f curl

  # Tisch 8 free: the order is the table's.
  till_api -d '{"seatId":"/seat/108"}' "$base/api/pos/cart/clear-seat" >/dev/null
  out=$(monitor_order)
  echo "$out"
  case "$out" in *"Tisch 8 hat 2 × Wiener Schnitzel und 2 × Bier bestellt."*) ;; *) fail "no order on the free table: $out" ;; esac
  [ "$(cart_of_table | jq -c '[.items[] | [.productId, .quantity]]')" = '[["/product/schnitzel",2],["/product/bier",2]]' ] ||
    fail "not the order alone: $(cart_of_table)"
  ;;
*)
  fail "usage: $0 sumup-waits-for-a-write|end-stops-timed-orders|printer-words-name-the-branch-printer|install-deps-checks-once|monitor-order-keeps-an-open-table"
  ;;
esac
echo "OK: $1"
