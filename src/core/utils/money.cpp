#include "utils/money.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
        // A share past 2^53 cents, where a double stops counting whole cents
        // (weights of opposite signs that nearly cancel, or none that is a
        // number), is left at 0; the rest goes out below.
        const double floored = std::floor(exact);
        shares[i] = std::fabs(floored) < 0x1p53 ? static_cast<qint64>(floored) : 0;
        remainders[i] = std::isfinite(exact) ? exact - floored : 0;
        given += shares[i];
    }
    std::vector<std::size_t> order(w.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return remainders[a] > remainders[b]; });
    // Rounding down leaves less than one cent per share to give (or, by a
    // double's error at an exact cent, one too many to take back). What is
    // left goes round the shares in that order, whole rounds at once, so the
    // work is one pass over the shares however many cents are left.
    // Cents given go to the largest remainders first, cents taken back come
    // from the smallest first.
    if (total < given)
        std::reverse(order.begin(), order.end());
    const auto n = static_cast<qint64>(order.size());
    const qint64 left = total - given;
    const qint64 step = left < 0 ? -1 : 1;
    for (qint64 k = 0; k < n; ++k)
        shares[order[std::size_t(k)]] += left / n + (k < std::abs(left % n) ? step : 0);
    return shares;
}

qint64 toCents(double euros)
{
    const double cents = roundHalfAwayFromZero(euros * 100.0, 0);
    if (std::isnan(cents))
        return 0;
    // 2^63 itself is not a qint64: the largest double below it is.
    constexpr double kLimit = 0x1p63;
    if (std::fabs(cents) >= kLimit)
        return cents > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return static_cast<qint64>(cents);
}

std::optional<qint64> wholePercent(double part, double whole)
{
    if (!(whole > 0))
        return std::nullopt;
    const double percent = roundHalfAwayFromZero(part / whole * 100, 0);
    if (!(std::fabs(percent) <= kMaxMoney))
        return std::nullopt;
    return static_cast<qint64>(percent);
}

TypedAmount readTypedAmount(const QString &text, qint64 maxCents)
{
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return {};
    const QString notAbove0 = QStringLiteral("Der Betrag muss größer als 0 sein");
    // No signs besides a leading minus, no exponents, grouping or currency.
    static const QRegularExpression pattern(QStringLiteral("^(-?)([0-9]*)(?:[.,]([0-9]*))?$"));
    const QRegularExpressionMatch m = pattern.match(typed);
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        return {std::nullopt, QStringLiteral("Kein Betrag – bitte nur Ziffern und ein Komma eingeben, z. B. 38,00")};
    const QString decimals = m.captured(3);
    if (decimals.size() > 2)
        return {std::nullopt, QStringLiteral("Höchstens zwei Nachkommastellen")};
    if (!m.captured(1).isEmpty())
        return {std::nullopt, notAbove0};
    QString whole = m.captured(2);
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    const QString tooLarge = QStringLiteral("Betrag zu groß – das Terminal nimmt höchstens %1 €").arg(formatAmount(double(maxCents) / 100.0));
    if (whole.size() > 16)
        return {std::nullopt, tooLarge};
    const qint64 cents = whole.toLongLong() * 100 + decimals.leftJustified(2, u'0').toLongLong();
    if (cents <= 0)
        return {std::nullopt, notAbove0};
    if (cents > maxCents)
        return {std::nullopt, tooLarge};
    return {cents, {}};
}

}  // namespace velquarin
