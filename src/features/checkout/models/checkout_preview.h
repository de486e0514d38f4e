#pragma once
// How the on-screen bill writes the checkout's figures: tax rates, the tax
// rows worth a line, a line's sides and the voucher row. Pure.
#include "checkout/models/checkout_totals.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velquarin {

// 19 → "19", 2.5 → "2,5", 10.7 → "10,7".
QString formatTaxRate(double rate);

// The tax rows of the bill: only rates above 0 with tax above 0, in
// ascending order of rate.
std::vector<std::pair<double, double>> previewTaxRows(const VatBreakdown &vat);

// A side under a line: a plus or a minus marker, its name and its price
// without the sign ("€0,50").
struct PreviewSide {
    QString name;
    QString priceText;
    bool minus = false;
    bool operator==(const PreviewSide &) const = default;
};
std::vector<PreviewSide> previewSides(const CartItem &line);

// "Gutschein (CODE)", "Gutschein" without a code.
QString voucherRowLabel(const std::optional<QString> &code);

}  // namespace velquarin
