/*
 * Works out the tip as the gap between a target total and the invoice amount. Typed text and
 * suggestion chips both end in m_target, and the getters compute tip, error and label afresh when
 * read.
 */
#include "checkout/presentation/tip_dialog.h"

#include "checkout/models/payment_split.h"

#include "utils/money.h"

#include <cmath>

namespace velquarin {

namespace {
QString twoDecimals(double x) { return formatAmount(x); }
}  // namespace

void TipDialogState::setAmount(double amount)
{
    if (amount == m_amount)
        return;
    m_amount = amount;
    emit changed();
}

void TipDialogState::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_target = parseTypedAmount(text);
    emit changed();
}

void TipDialogState::chooseSuggestion(double target)
{
    // Text and target change together, so a field writing "24,00" back stops at setText's equality
    // check.
    m_text = twoDecimals(target);
    m_target = target;
    emit changed();
}

std::array<double, 3> TipDialogState::suggestions(double total)
{
    double c = std::ceil(total);
    // A total already on a whole euro moves up by one: 23.40 gives 24, 25, 26, but 24.00 gives 25,
    // 26, 27.
    if (!(total < c))
        c = total + 1;
    return {c, c + 1, c + 2};
}

double TipDialogState::tipFor(double total, std::optional<double> target)
{
    if (!target || !(*target - total > 0))
        return 0;
    // Two-decimal text drops float residue: 24 less 22.60 gives 1.4.
    return QString::number(*target - total, 'f', 2).toDouble();
}

QString TipDialogState::fmt(double x) { return twoDecimals(x) + QStringLiteral(" €"); }

QVariantList TipDialogState::suggestionList() const
{
    QVariantList out;
    for (double s : suggestions(m_amount))
        out << QVariantMap{{QStringLiteral("amount"), s},
                           {QStringLiteral("label"), fmt(s)},
                           {QStringLiteral("selected"), m_target && *m_target == s}};
    return out;
}

QString TipDialogState::hint() const { return QStringLiteral("z. B. ") + twoDecimals(suggestions(m_amount)[0]); }

QString TipDialogState::errorText() const
{
    return isValid() ? QString() : QStringLiteral("Zielbetrag liegt unter dem Rechnungsbetrag");
}

QString TipDialogState::confirmLabel() const
{
    return tip() > 0 ? QStringLiteral("Mit %1 Trinkgeld zahlen").arg(fmt(tip())) : QStringLiteral("Trinkgeld übernehmen");
}

}  // namespace velquarin
