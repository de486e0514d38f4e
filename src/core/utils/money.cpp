#include "utils/money.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace velquarin {
double roundHalfAwayFromZero(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    const double factor = std::pow(10.0, decimals);
    const double scaled = std::abs(value) * factor;
    // Relative nudge of a few ULPs: 1.005 is stored as 1.00499999999999989...
    const double nudged = scaled * (1.0 + 4 * std::numeric_limits<double>::epsilon()) + 1e-9;
    const double rounded = std::floor(nudged + 0.5) / factor;
    return std::copysign(rounded, value);
}

QString formatAmount(double amount)
{
    const double r = roundMoney(amount);
    return QString::number(r == 0 ? 0.0 : r, 'f', 2).replace(u'.', u',');
}

std::vector<qint64> shareCents(qint64 total, const std::vector<double> &weights)
{
    std::vector<qint64> shares(weights.size(), 0);
    if (weights.empty())
        return shares;
    double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    std::vector<double> w = weights;
    if (sum == 0) {
        // Rates that cancel out: share by size instead of blowing up.
        for (double &x : w)
            x = std::abs(x);
        sum = std::accumulate(w.begin(), w.end(), 0.0);
    }
    if (sum == 0) {
        shares.front() = total;
        return shares;
    }
    std::vector<double> remainders(w.size());
    qint64 given = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double exact = double(total) * (w[i] / sum);
        shares[i] = static_cast<qint64>(std::floor(exact));
        remainders[i] = exact - double(shares[i]);
        given += shares[i];
    }
    std::vector<std::size_t> order(w.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return remainders[a] > remainders[b]; });
    // Rounding down leaves less than one cent per share to give (or, by a
    // double's error at an exact cent, one too many to take back).
    for (std::size_t k = 0; given < total; k = (k + 1) % order.size(), ++given)
        ++shares[order[k]];
    for (std::size_t k = order.size(); given > total && k > 0; --given)
        --shares[order[--k]];
    return shares;
}

qint64 toCents(double euros)
{
    return static_cast<qint64>(roundHalfAwayFromZero(euros * 100.0, 0));
}
}  // namespace velquarin
