#include "utils/money.h"

#include <cmath>
#include <limits>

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

qint64 toCents(double euros)
{
    return static_cast<qint64>(roundHalfAwayFromZero(euros * 100.0, 0));
}
}  // namespace velquarin
