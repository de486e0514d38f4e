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

double splitRemaining(const std::vector<PaymentSplitEntry> &parts, double amountDue)
{
    return std::max(amountDue - splitTotal(parts), 0.0);
}

bool areSplitPaymentsValid(bool splitMode, const std::vector<PaymentSplitEntry> &parts, double amountDue)
{
    if (!splitMode || parts.empty())
        return false;
    if (std::any_of(parts.begin(), parts.end(), [](const PaymentSplitEntry &p) { return !p.method; }))
        return false;
    return toCents(splitTotal(parts)) == toCents(amountDue);
}

double halfOfAmountDue(double amountDue)
{
    return QString::number(amountDue / 2.0, 'f', 2).toDouble();
}

std::optional<double> parseTypedAmount(const QString &text)
{
    QString t = text.trimmed();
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
