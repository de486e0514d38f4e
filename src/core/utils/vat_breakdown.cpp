#include "utils/vat_breakdown.h"

#include "utils/money.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace velquarin {

namespace {
// Every figure below, in cents, stays within 2^53 (where a double still
// counts whole cents), so no sum or difference of them can pass 64 bits.
constexpr double kMaxEuros = 0x1p53 / 100.0;
}  // namespace

VatBreakdown vatBreakdown(const std::vector<VatLine> &lines, double payable, std::optional<double> bookedTax)
{
    // The readers hold every line, and a cart's or a booking answer's lines
    // together, to ±kMaxMoney; figures past these limits (thousands of lines
    // at the bound) get no breakdown by rate rather than cents that wrap.
    double magnitude = 0;
    for (const VatLine &line : lines) {
        if (std::isfinite(line.rate) && std::isfinite(line.gross))
            magnitude += std::fabs(line.gross);
    }
    const double booked = bookedTax && std::isfinite(*bookedTax) ? *bookedTax : 0.0;
    if (!(magnitude <= kMaxEuros && std::fabs(payable) <= kMaxEuros && std::fabs(booked) <= kMaxEuros)) {
        VatBreakdown none;
        none.gross = std::isfinite(payable) ? payable : 0.0;
        none.tax = booked;
        none.net = none.gross - none.tax;
        return none;
    }

    // Gross per rate in cents; rate 0 gathers the lines without VAT.
    std::map<double, double> grossByRate;
    for (const VatLine &line : lines) {
        if (!std::isfinite(line.rate) || !std::isfinite(line.gross))
            continue;
        const double rate = line.rate > 0 ? roundHalfAwayFromZero(line.rate, 2) : 0.0;
        grossByRate[rate] += line.gross;
    }
    std::vector<double> rates;
    std::vector<qint64> gross;
    for (const auto &[rate, amount] : grossByRate) {
        rates.push_back(rate);
        gross.push_back(toCents(amount));
    }
    const qint64 linesTotal = std::accumulate(gross.begin(), gross.end(), qint64{0});
    const qint64 reduction = linesTotal - toCents(payable);
    if (reduction != 0 && !gross.empty()) {
        const std::vector<qint64> shares = shareCents(reduction, std::vector<double>(gross.begin(), gross.end()));
        for (std::size_t i = 0; i < gross.size(); ++i)
            gross[i] -= shares[i];
    }

    std::vector<qint64> tax(gross.size(), 0);
    for (std::size_t i = 0; i < gross.size(); ++i) {
        if (rates[i] > 0)
            tax[i] = static_cast<qint64>(roundHalfAwayFromZero(double(gross[i]) * rates[i] / (100.0 + rates[i]), 0));
    }
    qint64 taxTotal = std::accumulate(tax.begin(), tax.end(), qint64{0});
    if (bookedTax && std::isfinite(*bookedTax) && toCents(*bookedTax) != taxTotal) {
        std::vector<std::size_t> at;
        std::vector<double> weights;
        for (std::size_t i = 0; i < gross.size(); ++i) {
            if (rates[i] > 0) {
                at.push_back(i);
                weights.push_back(double(tax[i]));
            }
        }
        taxTotal = toCents(*bookedTax);
        const std::vector<qint64> shares = shareCents(taxTotal, weights);
        for (std::size_t k = 0; k < at.size(); ++k)
            tax[at[k]] = shares[k];
    }

    VatBreakdown out;
    for (std::size_t i = 0; i < gross.size(); ++i) {
        if (rates[i] > 0)
            out.rates.push_back({rates[i], double(gross[i]) / 100.0, double(tax[i]) / 100.0});
    }
    const qint64 payableCents = linesTotal - reduction;
    out.gross = double(payableCents) / 100.0;
    out.tax = double(taxTotal) / 100.0;
    out.net = double(payableCents - taxTotal) / 100.0;
    return out;
}

}  // namespace velquarin
