/*
 * Keeps the manual discount in fields of the shared core state, where typed text and value in
 * force are separate. Typing changes only the text, apply() turns it into a value once it passes
 * the checks, and a quick percentage sets both. A value above 0 is what counts as applied. Changes
 * are announced through the core's changed signal, so that everything reading the state can
 * follow.
 */
#include "checkout/presentation/checkout_discount.h"

#include "utils/money.h"

#include <cmath>

namespace velquarin {

namespace {
const QString kPercent = QStringLiteral("percent");
const QString kAmount = QStringLiteral("amount");
}  // namespace

void CheckoutDiscount::setCore(CheckoutCore *core)
{
    if (!attachPart(m_core, core, this, &CheckoutDiscount::changed))
        return;
    emit coreChanged();
    emit changed();
}

// An applied discount keeps the panel visible even if the section flag is false.
bool CheckoutDiscount::shown() const
{
    return m_core && (m_core->state.showDiscountSection || m_core->state.discountValue > 0);
}

// Falls back to percent without a core, so the label reads "Rabatt in %" and the quick chips show.
QString CheckoutDiscount::type() const { return m_core ? m_core->state.discountType : kPercent; }
QString CheckoutDiscount::text() const { return m_core ? m_core->state.discountText : QString(); }
bool CheckoutDiscount::applied() const { return m_core && m_core->state.discountValue > 0; }

QString CheckoutDiscount::fieldLabel() const
{
    return type() == kPercent ? QStringLiteral("Rabatt in %") : QStringLiteral("Rabatt in EUR");
}

bool CheckoutDiscount::quickChipsShown() const { return type() == kPercent && !applied(); }

QString CheckoutDiscount::summary() const
{
    if (!applied())
        return {};
    const CheckoutData &s = m_core->state;
    // The euro figure is worked out from the current totals on each call, so it follows the bill.
    const QString euros = formatCurrency(manualDiscountAmount(m_core->totals().grossTotal, s.reductions()));
    if (s.discountType != kPercent)
        return QStringLiteral("Rabatt: -") + euros;
    const double v = s.discountValue;
    // Whole percentages drop their decimals: 10 gives "10", 12.5 gives "12.50".
    const QString percent = v == std::floor(v) ? QString::number(v, 'f', 0) : QString::number(v, 'f', 2);
    return QStringLiteral("Rabatt ") + percent + QStringLiteral("%: -") + euros;
}

void CheckoutDiscount::setText(const QString &text)
{
    // Unchanged text returns early, so a field writing back what it was just given causes no
    // further signal.
    if (!m_core || text == m_core->state.discountText)
        return;
    m_core->state.discountText = text;
    emit m_core->changed();
}

bool CheckoutDiscount::apply()
{
    if (!m_core)
        return false;
    CheckoutData &s = m_core->state;
    const std::optional<double> v = parseTypedAmount(s.discountText);  // "," is a decimal point; finite only
    QString refusal;
    // Zero and negative values are refused here; removing a discount goes through clear().
    if (!v || !(*v > 0)) {
        refusal = QStringLiteral("Bitte einen gültigen Rabatt-Wert eingeben.");
    } else if (s.discountType == kPercent && *v > 100) {
        refusal = QStringLiteral("Maximal 100% Rabatt möglich.");
    } else {
        // More than the bill would turn it into a payout; a bill with
        // nothing left to pay (a deposit return) takes no discount.
        const double ceiling = discountCeiling(m_core->totals().grossTotal, s.reductions());
        // Both sides are rounded, so a difference below money precision can't refuse an amount
        // equal to the ceiling.
        if (!(ceiling > 0) || (s.discountType == kAmount && roundMoney(*v) > roundMoney(ceiling)))
            refusal = QStringLiteral("Ungültiger Rabatt");
    }
    // Returns before the value is written, so an earlier discount stays in force.
    if (!refusal.isEmpty()) {
        emit refused(refusal);
        m_core->snack(refusal, MessageKind::Warning);
        return false;
    }
    s.discountValue = *v;
    emit m_core->changed();
    return true;
}

void CheckoutDiscount::applyQuick(int percent)
{
    if (!m_core || percent <= 0 || percent > 100)
        return;
    CheckoutData &s = m_core->state;
    s.discountText = QString::number(percent);
    s.discountValue = percent;
    emit m_core->changed();
}

void CheckoutDiscount::setType(const QString &type)
{
    if (!m_core || (type != kPercent && type != kAmount) || type == m_core->state.discountType)
        return;
    CheckoutData &s = m_core->state;
    s.discountType = type;
    // The number would change its meaning with the type: 10 percent must not turn into 10 euros.
    s.discountValue = 0;
    s.discountText.clear();
    emit m_core->changed();
}

void CheckoutDiscount::clear()
{
    if (!m_core)
        return;
    CheckoutData &s = m_core->state;
    // Flag and value both have to go, as either one alone keeps shown() true.
    s.showDiscountSection = false;
    s.discountText.clear();
    s.discountValue = 0;
    s.discountType = kPercent;
    emit m_core->changed();
}

void CheckoutDiscount::tapChip()
{
    if (!m_core)
        return;
    // Closing through the chip also removes an applied discount.
    if (shown())
        clear();
    else
        open();
}

void CheckoutDiscount::open()
{
    if (!m_core)
        return;
    m_core->state.showDiscountSection = true;
    emit m_core->changed();
}

}  // namespace velquarin
