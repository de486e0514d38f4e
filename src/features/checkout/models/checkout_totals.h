#pragma once
// The amounts the checkout shows and charges, worked out from the loaded cart
// alone: line totals, gross and net with the tax per rate (prices include
// tax), the manual discount and what the guest pays before a tip. Pure
// functions; nothing is rounded except the manual discount (to cents).
#include "models/cart.h"
#include "utils/vat_breakdown.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velquarin {

struct CheckoutTotals {
    double netTotal = 0;
    double grossTotal = 0;
    // Tax per rate in percent, in the order the rates first occur; a rate of
    // 0 has its entry too (with 0).
    std::vector<std::pair<double, double>> taxByRate;
};

// What reduces the bill besides the lines.
struct CheckoutReductions {
    double voucherAmount = 0;
    std::optional<QString> voucherType;      // "percentage" marks a percentage voucher
    QString discountType = QStringLiteral("percent");  // "percent" or "amount"
    double discountValue = 0;
};

// (price + the side prices) × quantity.
double calculateItemTotal(const CartItem &line);
// Zero totals without a cart.
CheckoutTotals calculateTotals(const std::optional<Cart> &cart);
// The base of the manual discount: the gross total, less a percentage
// voucher (never below 0). A value voucher does not lower it.
double discountCeiling(double grossTotal, const CheckoutReductions &r);
// The manual discount in euros, halves away from zero to cents, between 0
// and its base (discountCeiling). A base of 0 or below (a deposit return)
// takes no discount.
double manualDiscountAmount(double grossTotal, const CheckoutReductions &r);
// What the voucher pays of this bill. A percentage voucher: its amount. A
// value voucher: the discount comes off first (as the server books it), the
// voucher pays at most what that leaves; without a discount its amount.
double voucherPaid(double grossTotal, const CheckoutReductions &r);
// Gross total less what the voucher pays, the manual discount and what was
// paid of the bill before (Cart::paidBefore), never below -999999; a
// deposit return or a voucher above the total makes it negative.
double calculateAmountDue(const std::optional<Cart> &cart, const CheckoutReductions &r);
// The bill's VAT per rate as the booking carries it: the manual discount and
// a percentage voucher lower every rate alike; a value voucher pays part of
// the bill and lowers none.
VatBreakdown calculateVat(const std::optional<Cart> &cart, const CheckoutReductions &r);

}  // namespace velquarin
