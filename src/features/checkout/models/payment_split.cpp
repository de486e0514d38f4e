/*
 * Adds up the parts of a split payment and compares the sum with the amount due. Comparisons are
 * made in whole cents, so that double noise neither blocks a matching split nor leaves a false
 * rest.
 */
#include "checkout/models/payment_split.h"

#include "utils/money.h"

#include <algorithm>
#include <cmath>

namespace velquarin {

double splitTotal(const std::vector<PaymentSplitEntry> &parts)
{
    double sum = 0;
    for (const PaymentSplitEntry &p : parts)
        sum += p.amount;
    return sum;
}

qint64 splitRemainingCents(const std::vector<PaymentSplitEntry> &parts, double amountDue)
{
    // In cents: 15,60 less 7,80 + 7,80 is no tiny rest left over by doubles.
    return std::max<qint64>(toCents(amountDue) - toCents(splitTotal(parts)), 0);
}

double splitRemaining(const std::vector<PaymentSplitEntry> &parts, double amountDue)
{
    return double(splitRemainingCents(parts, amountDue)) / 100.0;
}

qint64 splitOverCents(const std::vector<PaymentSplitEntry> &parts, double amountDue)
{
    return std::max<qint64>(toCents(splitTotal(parts)) - toCents(amountDue), 0);
}

// No parts is invalid even when nothing is due, and a single cent too much or too little fails.
bool areSplitPaymentsValid(bool splitMode, const std::vector<PaymentSplitEntry> &parts, double amountDue)
{
    if (!splitMode || parts.empty())
        return false;
    if (std::any_of(parts.begin(), parts.end(), [](const PaymentSplitEntry &p) { return !p.method; }))
        return false;
    return toCents(splitTotal(parts)) == toCents(amountDue);
}

// Going through text gives exactly the value shown. An odd sum such as 15,61 cannot be met by two
// equal halves; areSplitPaymentsValid would refuse them.
double halfOfAmountDue(double amountDue)
{
    return QString::number(amountDue / 2.0, 'f', 2).toDouble();
}

std::optional<double> parseTypedAmount(const QString &text)
{
    QString t = text.trimmed();
    // Grouped input fails: "1.234,50" becomes "1.234.50", which is no number.
    t.replace(u',', u'.');
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace velquarin
