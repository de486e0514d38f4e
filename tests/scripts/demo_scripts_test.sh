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
*)
  fail "usage: $0 sumup-waits-for-a-write|end-stops-timed-orders|printer-words-name-the-branch-printer|install-deps-checks-once"
  ;;
esac
echo "OK: $1"
