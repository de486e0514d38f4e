/*
 * Turns checkout figures into the texts and rows of a bill, with no state of its own.
 */
#include "checkout/models/checkout_preview.h"

#include "utils/money.h"

#include <algorithm>
#include <cmath>

namespace velquarin {

QString formatTaxRate(double rate)
{
    if (rate == std::floor(rate))
        return QString::number(rate, 'f', 0);
    return QString::number(rate, 'f', 1).replace(u'.', u',');
}

std::vector<std::pair<double, double>> previewTaxRows(const VatBreakdown &vat)
{
    std::vector<std::pair<double, double>> rows;
    for (const VatRateShare &r : vat.rates) {
        if (r.rate > 0 && r.tax > 0)
            rows.emplace_back(r.rate, r.tax);
    }
    // Equal rates are not merged; the stable sort keeps them in the order of the breakdown.
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return rows;
}

std::vector<PreviewSide> previewSides(const CartItem &line)
{
    std::vector<PreviewSide> out;
    // The sign moves into the flag: -0.5 gives "€0,50" with minus set, while a price of 0 counts
    // as plus.
    for (const CartItemSide &side : line.sides.value_or(std::vector<CartItemSide>{}))
        out.push_back({side.name, formatCurrency(std::abs(side.price)), side.price < 0});
    return out;
}

QString voucherRowLabel(const std::optional<QString> &code)
{
    // An empty code is treated like none, which avoids "Gutschein ()".
    if (!code || code->isEmpty())
        return QStringLiteral("Gutschein");
    return QStringLiteral("Gutschein (") + *code + u')';
}

}  // namespace velquarin
