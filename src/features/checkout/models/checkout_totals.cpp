/*
 * Works from the cart's lines to the gross total, and from there to the discount, the voucher's
 * share, the amount due and the VAT. The functions share no state and work out again what they
 * need, so they can be called in any order. The amount due and the VAT use the same
 * manualDiscountAmount, which keeps the bill and its tax in step.
 */
#include "checkout/models/checkout_totals.h"

#include "utils/money.h"

#include <algorithm>

namespace velquarin {

double calculateItemTotal(const CartItem &line)
{
    return lineGross(line);
}

CheckoutTotals calculateTotals(const std::optional<Cart> &cart)
{
    CheckoutTotals totals;
    if (!cart)
        return totals;
    for (const CartItem &line : cart->items) {
        const double gross = calculateItemTotal(line);
        const double rate = line.tax;
        // The price contains the tax, so net comes from dividing: 11.90 at 19 percent gives 10.00
        // net and 1.90 tax.
        const double net = rate > 0 ? gross / (rate / 100.0 + 1.0) : gross;
        auto entry = std::find_if(totals.taxByRate.begin(), totals.taxByRate.end(),
                                  [rate](const auto &e) { return e.first == rate; });
        if (entry == totals.taxByRate.end())
            totals.taxByRate.emplace_back(rate, gross - net);
        else
            entry->second += gross - net;
        totals.grossTotal += gross;
        totals.netTotal += net;
    }
    return totals;
}

double discountCeiling(double grossTotal, const CheckoutReductions &r)
{
    // Even for a percentage voucher, voucherAmount is subtracted as euros, not applied as a
    // percentage.
    if (r.voucherType == u"percentage")
        return std::max(grossTotal - r.voucherAmount, 0.0);
    return grossTotal;
}

double manualDiscountAmount(double grossTotal, const CheckoutReductions &r)
{
    const double v = r.discountValue;
    // Written as a negation so that NaN also ends here.
    if (!(v > 0))
        return 0;
    const double base = discountCeiling(grossTotal, r);
    // A deposit return pays money out: there is nothing to take a discount from.
    if (!(base > 0))
        return 0;
    // With a gross of 50 and a percentage voucher worth 10 the base is 40: 10 percent gives 4.00,
    // and a fixed 60 is cut to 40.
    double amount = r.discountType == u"percent" ? std::clamp(v, 0.0, 100.0) / 100.0 * base : v;
    amount = std::clamp(amount, 0.0, base);
    return roundHalfAwayFromZero(amount, 2);
}

double voucherPaid(double grossTotal, const CheckoutReductions &r)
{
    if (r.voucherType == u"percentage")
        return r.voucherAmount;
    // The server takes the discount off the bill first; a value voucher then
    // pays at most what is left, and is debited no more than that.
    const double discount = manualDiscountAmount(grossTotal, r);
    if (!(discount > 0))
        return r.voucherAmount;
    // Gross 50 less a discount of 10 leaves 40, so a voucher of 45 pays 40.
    return std::clamp(r.voucherAmount, 0.0, roundHalfAwayFromZero(std::max(grossTotal - discount, 0.0), 2));
}

double calculateAmountDue(const std::optional<Cart> &cart, const CheckoutReductions &r)
{
    const double gross = calculateTotals(cart).grossTotal;
    const double paidBefore = cart ? cart->paidBefore : 0.0;
    return std::max(gross - voucherPaid(gross, r) - manualDiscountAmount(gross, r) - paidBefore, -999999.0);
}

VatBreakdown calculateVat(const std::optional<Cart> &cart, const CheckoutReductions &r)
{
    std::vector<VatLine> lines;
    double gross = 0;
    if (cart) {
        for (const CartItem &line : cart->items) {
            lines.push_back({line.tax, calculateItemTotal(line)});
            gross += lines.back().gross;
        }
    }
    const double percentageVoucher = r.voucherType == u"percentage" ? r.voucherAmount : 0.0;
    // Earlier payments are not subtracted: the tax covers the whole bill, not just what is still
    // due.
    return vatBreakdown(lines, gross - percentageVoucher - manualDiscountAmount(gross, r));
}

}  // namespace velquarin
