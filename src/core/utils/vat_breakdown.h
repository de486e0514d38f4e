#pragma once
// The VAT of a bill, per rate. Prices include VAT. A reduction of the whole
// bill (a manual discount, a percentage voucher) lowers every rate in
// proportion to its gross; a value voucher is a payment and lowers none.
// The checkout, the printed receipt, its reprint and the invoice history
// all take a bill's VAT from here, so they show the same figure per rate,
// and the rates add up to the total.
#include <optional>
#include <vector>

namespace velquarin {

// One line of a bill: its tax rate in percent and its gross amount.
struct VatLine {
    double rate = 0;
    double gross = 0;
};

// One tax rate of a bill after its reduction.
struct VatRateShare {
    double rate = 0;   // percent, rounded to hundredths
    double gross = 0;  // the rate's lines after their share of the reduction
    double tax = 0;
    bool operator==(const VatRateShare &) const = default;
};

struct VatBreakdown {
    std::vector<VatRateShare> rates;  // every rate above 0, ascending
    double gross = 0;                 // the bill after its reduction
    double tax = 0;                   // the sum of the rates' tax
    double net = 0;                   // gross - tax
};

// `payable` is the bill's gross after its reduction; the difference to the
// lines' sum is spread over the rates in proportion to their gross, to the
// cent. Each rate's tax is the VAT contained in its reduced gross, rounded
// to cents. A booked invoice passes its `bookedTax`: when the rates'
// figures do not add up to it, they share it out in proportion to them.
// Lines without a positive rate take their share of the reduction and
// carry no tax.
VatBreakdown vatBreakdown(const std::vector<VatLine> &lines, double payable,
                          std::optional<double> bookedTax = std::nullopt);

}  // namespace velquarin
