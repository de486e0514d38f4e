# Sourced by scripts/demo.sh: where the vouchers and customer cards of the
# stand-in are and how to use them in the app.
echo "Vouchers at the checkout: open a table with lines, Bezahlen, tap Gutschein; type GUTSCHEIN10 (10 EUR),"
echo "GUTSCHEIN50 (50 EUR, pays the whole bill) or RABATT10 (10 %) and tap Prüfen, or tap a quick voucher"
echo "(ZEHN, FRUEHSTUECK, GUTSCHEIN20). ABGELAUFEN is expired, AUFGEBRAUCHT used up. Pay with Bar: a value"
echo "voucher is redeemed once after the booking. Customer cards 77740828 (25 EUR) and 900100200 (staff, 40 EUR)."
echo "Selling a voucher: on the table map the side panel's Bereiche > Sonderbuchungen > Gutscheinverkauf"
echo "(the seat /order/1/special-voucher-1); choose Wertgutschein or Prozent, the amount and Bar, Gutschein"
echo "verkaufen: the receipt lands in $DEMO_DIR/printer-receipt. An order screen's drawer lists it under Sonderbuchungen too."
