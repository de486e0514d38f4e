#include "checkout/models/checkout_totals.h"

#include "utils/money.h"

#include <algorithm>

namespace velquarin {

double CheckoutTotals::taxFor(double rate) const
{
    for (const auto &[r, tax] : taxByRate) {
        if (r == rate)
            return tax;
    }
    return 0;
}

double calculateItemTotal(const CartItem &line)
{
    double unit = line.price;
    if (line.sides) {
        for (const CartItemSide &side : *line.sides)
            unit += side.price;
    }
    return unit * static_cast<double>(line.quantity);
}

CheckoutTotals calculateTotals(const std::optional<Cart> &cart)
{
    CheckoutTotals totals;
    if (!cart)
        return totals;
    for (const CartItem &line : cart->items) {
        const double gross = calculateItemTotal(line);
        const double rate = line.tax;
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
    return std::max(grossTotal - r.voucherAmount, 0.0);
}

double manualDiscountAmount(double grossTotal, const CheckoutReductions &r)
{
    const double v = r.discountValue;
    if (!(v > 0))
        return 0;
    double base = grossTotal;
    if (r.voucherType == u"percentage")
        base = std::max(grossTotal - r.voucherAmount, 0.0);
    // A deposit return pays money out: there is nothing to take a discount from.
    if (!(base > 0))
        return 0;
    double amount = r.discountType == u"percent" ? std::clamp(v, 0.0, 100.0) / 100.0 * base : v;
    amount = std::clamp(amount, 0.0, base);
    // A value voucher does not lower the base, but what it already paid is
    // not discounted a second time.
    amount = std::min(amount, discountCeiling(grossTotal, r));
    return roundHalfAwayFromZero(amount, 2);
}

double calculateAmountDue(const std::optional<Cart> &cart, const CheckoutReductions &r)
{
    const double gross = calculateTotals(cart).grossTotal;
    return std::max(gross - r.voucherAmount - manualDiscountAmount(gross, r), -999999.0);
}

}  // namespace velquarin
